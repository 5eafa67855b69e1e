// What the web page costs a running station: the real program on a private display records four
// test-pattern cameras (640x480 at 25 frames a second, recorded at 8) while, after a quiet phase of
// the same length, ten viewers (each from an address of its own on the loopback network) fetch
// every camera's live picture five times a second over TLS with a signed-in session, as the live
// grid does, and one more viewer on a slow link (2 KB/s) fetches them too. Prints the program's
// CPU in both phases and the difference for one viewer of one camera, the pictures each viewer
// got, and each recording's length against the wall time it covers.
//
//   ./build/bench/web_bench [seconds a phase, default 60] [viewers, default 10]

#include <curl/curl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QRegularExpression>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "support/DesktopSession.h"
#include "support/HttpClient.h"
#include "support/ProgramRun.h"
#include "support/VideoReadBack.h"
#include "support/WebDriver.h"
#include "support/WebTestServer.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kCameras = 4;
constexpr auto kInterval = 200ms;

double ProcessCpuSeconds(qint64 pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long user = 0;
    unsigned long long system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) {
            user = std::stoull(field);
        } else if (i == 15) {
            system = std::stoull(field);
        }
    }
    return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

size_t Discard(char*, size_t size, size_t count, void* received) {
    *static_cast<uint64_t*>(received) += size * count;
    return size * count;
}

size_t HeaderLine(char* data, size_t size, size_t count, void* tag) {
    const std::string line(data, size * count);
    if (line.rfind("ETag:", 0) == 0 || line.rfind("etag:", 0) == 0) {
        std::string value = line.substr(5);
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) {
            value.pop_back();
        }
        *static_cast<std::string*>(tag) = "If-None-Match:" + value;
    }
    return size * count;
}

// One viewer's fetches of one camera, as the live grid makes them: one after another, at most
// five a second, asking only for a newer picture.
struct Stream {
    int viewer = 0;
    int camera = 0;
    bool slow = false;
    std::atomic<uint64_t> fresh{0};
    std::atomic<uint64_t> unchanged{0};
    std::atomic<uint64_t> failed{0};
    uint64_t bytes = 0;
};

void Watch(Stream& stream, const std::string& base, const std::string& cookie,
           const std::string& caFile, const std::atomic<bool>& stop) {
    CURL* curl = curl_easy_init();
    const std::string url =
        base + "/api/cameras/" + std::to_string(stream.camera) + "/snapshot.jpg";
    const std::string from = "host!127.0.0." + std::to_string(10 + stream.viewer);
    std::string tag;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(curl, CURLOPT_INTERFACE, from.c_str());
    curl_easy_setopt(curl, CURLOPT_COOKIE, cookie.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Discard);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &stream.bytes);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &HeaderLine);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &tag);
    if (stream.slow) {
        curl_easy_setopt(curl, CURLOPT_MAX_RECV_SPEED_LARGE, static_cast<curl_off_t>(2048));
    }
    while (!stop.load()) {
        const auto started = Clock::now();
        curl_slist* headers = tag.empty() ? nullptr : curl_slist_append(nullptr, tag.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        const CURLcode result = curl_easy_perform(curl);
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
        curl_slist_free_all(headers);
        if (result == CURLE_OK && status == 200) {
            ++stream.fresh;
        } else if (result == CURLE_OK && status == 304) {
            ++stream.unchanged;
        } else {
            ++stream.failed;
        }
        std::this_thread::sleep_until(started + kInterval);
    }
    curl_easy_cleanup(curl);
}

struct FileSpan {
    std::string opened;
    std::string closed;
    std::string closedLine;
};

double ClockSeconds(const std::string& time) {
    int h = 0;
    int m = 0;
    double s = 0;
    std::sscanf(time.c_str(), "%d:%d:%lf", &h, &m, &s);
    return h * 3600 + m * 60 + s;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const int viewers = argc > 2 ? std::atoi(argv[2]) : 10;
    curl_global_init(CURL_GLOBAL_DEFAULT);

    DesktopSession desktop({.windowManager = true, .tray = false});
    if (!desktop.IsUp()) {
        std::printf("no private display: %s\n", desktop.Problem().c_str());
        return 1;
    }
    const int port = FreeLocalPort();
    std::string settings = "[main]\nssdevdlg=0\nfps=8\n[detect]\nface=0\n[sources]\n";
    for (int i = 0; i < kCameras; ++i) {
        settings += "source" + std::to_string(i) + "=testpattern\n";
    }
    settings += "[web]\nenabled=1\nlisten=127.0.0.1\nport=" + std::to_string(port) +
                "\npasshash=" + WebTestServer::PasswordHash() + "\n";
    ProgramRun run(settings);
    if (!run.Start(desktop.Environment())) {
        std::printf("the program did not start\n");
        return 1;
    }
    const std::string base = "https://127.0.0.1:" + std::to_string(port);
    const std::string caFile = run.Folder() + "web-cert.pem";
    HttpCall probe;
    probe.url = base + "/login";
    probe.caFile = caFile;
    probe.timeoutSeconds = 2;
    if (!WebDriver::WaitFor([&] { return Call(probe).status == 200; }, 30s)) {
        std::printf("the web page did not answer\n");
        return 1;
    }
    HttpCall signIn = probe;
    signIn.method = "POST";
    signIn.body = "user=admin&password=" + FormEncode(WebTestServer::kPassword);
    const std::string cookie = Call(signIn).SetCookie("__Host-warden-session");
    const std::string session = cookie.substr(0, cookie.find(';'));

    std::this_thread::sleep_for(5s);  // cameras open, first files begin
    const double cpu0 = ProcessCpuSeconds(run.Pid());
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double cpu1 = ProcessCpuSeconds(run.Pid());
    const auto t1 = Clock::now();

    std::vector<std::unique_ptr<Stream>> streams;
    for (int v = 0; v <= viewers; ++v) {
        for (int c = 0; c < kCameras; ++c) {
            auto stream = std::make_unique<Stream>();
            stream->viewer = v;
            stream->camera = c;
            stream->slow = v == viewers;  // the last one on a slow link
            streams.push_back(std::move(stream));
        }
    }
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (auto& stream : streams) {
        threads.emplace_back(Watch, std::ref(*stream), base, session, caFile, std::cref(stop));
    }
    std::this_thread::sleep_for(2s);  // connections and first pictures
    const double cpu2 = ProcessCpuSeconds(run.Pid());
    const auto t2 = Clock::now();
    std::vector<uint64_t> freshAtStart;
    for (auto& stream : streams) {
        freshAtStart.push_back(stream->fresh.load());
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double cpu3 = ProcessCpuSeconds(run.Pid());
    const auto t3 = Clock::now();
    std::vector<uint64_t> freshAtEnd;
    for (auto& stream : streams) {
        freshAtEnd.push_back(stream->fresh.load());
    }
    stop = true;
    for (std::thread& t : threads) {
        t.join();
    }
    run.Signal(SIGTERM);
    run.WaitForExit(20000);

    const double quiet = (cpu1 - cpu0) / std::chrono::duration<double>(t1 - t0).count();
    const double watched = (cpu3 - cpu2) / std::chrono::duration<double>(t3 - t2).count();
    const double phase = std::chrono::duration<double>(t3 - t2).count();
    std::printf(
        "%d cameras 640x480 at 25 fps, recorded at 8; %d viewers and one on a slow link; "
        "%d s a phase\n",
        kCameras, viewers, seconds);
    std::printf("program CPU without viewers  %.3f cores\n", quiet);
    std::printf("program CPU with viewers     %.3f cores\n", watched);
    std::printf("a viewer of one camera       %.4f cores\n",
                (watched - quiet) / (viewers * kCameras + kCameras));
    for (int v = 0; v <= viewers; ++v) {
        double fps = 0;
        uint64_t unchanged = 0;
        uint64_t failed = 0;
        for (int c = 0; c < kCameras; ++c) {
            const size_t i = static_cast<size_t>(v * kCameras + c);
            fps += static_cast<double>(freshAtEnd[i] - freshAtStart[i]) / phase / kCameras;
            unchanged += streams[i]->unchanged.load();
            failed += streams[i]->failed.load();
        }
        std::printf(
            "viewer %2d%s: %.2f new pictures a second a camera, %llu unchanged, %llu "
            "failed\n",
            v + 1, v == viewers ? " (slow link)" : "", fps,
            static_cast<unsigned long long>(unchanged), static_cast<unsigned long long>(failed));
    }

    // Each file against the wall time between its opening and its closing, from the log.
    const QString log = run.Output();
    std::map<std::string, FileSpan> files;
    const QRegularExpression line(
        "^\\S+ (\\d\\d:\\d\\d:\\d\\d\\.\\d+) warden.recording info: (opened|closed) (.*?\\.avi): "
        "(.*)$",
        QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(log); it.hasNext();) {
        const auto m = it.next();
        FileSpan& span = files[m.captured(3).toStdString()];
        if (m.captured(2) == "opened") {
            span.opened = m.captured(1).toStdString();
        } else {
            span.closed = m.captured(1).toStdString();
            span.closedLine = m.captured(4).toStdString();
        }
    }
    double worst = 0;
    for (const auto& [path, span] : files) {
        if (span.opened.empty() || span.closed.empty()) {
            continue;
        }
        const double wall = ClockSeconds(span.closed) - ClockSeconds(span.opened);
        const double length = ProbeNumber(Probe(path), "format.duration");
        const double diff = 100 * (length - wall) / wall;
        worst = std::max(worst, std::abs(diff));
        std::printf("%s: %.2f s for %.2f s of wall time (%+.2f%%); %s\n",
                    path.substr(path.rfind('/') + 1).c_str(), length, wall, diff,
                    span.closedLine.c_str());
    }
    std::printf("worst file length            %.2f%% off the wall time\n", worst);
    curl_global_cleanup();
    return 0;
}
