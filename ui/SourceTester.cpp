#include "ui/SourceTester.h"

#include <QMetaObject>
#include <QThreadPool>
#include <QTimer>

#include <mutex>
#include <stop_token>

#include "shell/SourceList.h"

namespace {

using Outcome = SourceProbeResult::Outcome;

// The worker's own limit leaves room for its answer to arrive before the user's limit.
constexpr std::chrono::milliseconds kWorkerLimit =
    kSourceTestLimit - std::chrono::milliseconds(500);

std::string LimitSeconds() {
    return std::to_string(
        std::chrono::duration_cast<std::chrono::seconds>(kSourceTestLimit).count());
}

}  // namespace

std::string SourceTestText(const SourceProbeResult& result, StreamKind kind) {
    switch (result.outcome) {
        case Outcome::kPicture:
            if (kind == StreamKind::kTestPattern) {
                return "测试成功：内置测试图案，画面尺寸随设置的尺寸而定。";
            }
            return "测试成功，画面尺寸：" + std::to_string(result.size.width) + "x" +
                   std::to_string(result.size.height) + "，编码：" + result.codec + "。";
        case Outcome::kTimedOut:
            return "连接超时：" + LimitSeconds() +
                   " 秒内没有收到画面。请检查地址和端口是否正确，摄像头是否已开机并接入网络。";
        case Outcome::kUnreachable:
            return "无法访问该地址：找不到这台主机，或网络不通。请检查地址中的主机名或 IP 地址。";
        case Outcome::kRefused:
            return "连接被拒绝：该地址的这个端口上没有视频服务。请检查端口号。";
        case Outcome::kUnauthorized:
            return "用户名或密码错误：摄像头拒绝了访问。";
        case Outcome::kNotFound:
            return "服务器上没有这个视频地址。请检查地址中的路径。";
        case Outcome::kNotVideo:
            return kind == StreamKind::kFile ? "这不是视频文件，或者文件的格式无法识别。"
                                             : "该地址传来的不是视频。";
        case Outcome::kNoFile:
            return "文件不存在。";
        case Outcome::kNoAccess:
            return "没有读取这个文件的权限。";
        case Outcome::kUnsupported:
            return "不支持这种地址。网络摄像头的地址通常以 rtsp://、http:// 或 https:// 开头。";
        case Outcome::kFailed:
            break;
        case Outcome::kStopped:
            return {};
    }
    return kind == StreamKind::kFile ? "无法打开这个视频文件。" : "无法打开这个视频来源。";
}

// What a test shares with its worker: the tester may be gone before the worker ends.
struct SourceTester::Run {
    std::mutex mutex;
    SourceTester* receiver = nullptr;  // guarded by mutex; cleared when the test is given up
    std::stop_source stop;
};

SourceTester::SourceTester(QObject* parent) : QObject(parent), m_limit(new QTimer(this)) {
    m_limit->setSingleShot(true);
    connect(m_limit, &QTimer::timeout, this, &SourceTester::TimeUp);
}

SourceTester::~SourceTester() {
    Cancel();
}

void SourceTester::Start(const StreamSourceEntry& entry, cv::Size pictureBox,
                         const std::string& keyringAddress, const std::string& keyringUser) {
    Cancel();
    auto run = std::make_shared<Run>();
    run->receiver = this;
    m_run = run;
    m_limit->start(kSourceTestLimit);
    // A thread of its own, never queued behind other work: the pool grows by one for it.
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->reserveThread();
    pool->startOnReservedThread([run, given = entry, pictureBox, keyringAddress, keyringUser] {
        const auto started = std::chrono::steady_clock::now();
        StreamSourceEntry entry = given;
        if (!entry.user.empty() && entry.password.empty() && !keyringAddress.empty()) {
            entry.password =
                KeyringSourcePassword(keyringAddress, keyringUser).value_or(std::string());
        }
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - started);
        const SourceProbeResult result =
            ProbeSource(entry, std::max(kWorkerLimit - spent, std::chrono::milliseconds(0)),
                        pictureBox, run->stop.get_token());
        std::lock_guard lock(run->mutex);
        if (SourceTester* receiver = run->receiver) {
            QMetaObject::invokeMethod(
                receiver, [receiver, run, result] { receiver->Deliver(run, result); },
                Qt::QueuedConnection);
        }
    });
}

void SourceTester::Cancel() {
    m_limit->stop();
    if (!m_run) {
        return;
    }
    {
        std::lock_guard lock(m_run->mutex);
        m_run->receiver = nullptr;
    }
    m_run->stop.request_stop();
    m_run.reset();
}

void SourceTester::Deliver(const std::shared_ptr<Run>& run, const SourceProbeResult& result) {
    if (run != m_run) {
        return;
    }
    m_limit->stop();
    m_run.reset();
    emit finished(result);
}

void SourceTester::TimeUp() {
    if (!m_run) {
        return;
    }
    Cancel();
    SourceProbeResult result;
    result.outcome = Outcome::kTimedOut;
    emit finished(result);
}
