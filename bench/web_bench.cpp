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
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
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

#include "platform/UniqueFd.h"
#include "support/DesktopSession.h"
#include "support/HttpClient.h"
#include "support/ProgramRun.h"
#include "support/VideoReadBack.h"
#include "support/WebDriver.h"
#include "support/WebTestServer.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Measures the program from outside through /proc, so the work of the viewers and the relay, which
// run in this process, stays out of the figures. main reads the CPU time around a quiet phase,
// starts one Watch thread for each viewer and camera, and reads again around a second phase. The
// slow viewer's threads go through SlowLink. Each Stream carries counts from its thread to main,
// which samples them while the threads still run. The viewers stop before the program does, and
// the log is read last.
constexpr int kCameras = 4;
constexpr auto kInterval = 200ms;

// The command name in /proc/PID/stat stands in parentheses and may itself hold spaces or ')', so
// splitting starts after the last ')'. The text from there begins with field 3, which is why the
// loop counts from 3 and takes 14 (user) and 15 (system). Both are in clock ticks: 250 and 50
// ticks at 100 a second give 3.0 seconds. The process must still exist.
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

// Every thread of the process and its CPU seconds so far.
std::map<std::string, double> ThreadCpuSeconds(qint64 pid) {
    std::map<std::string, double> threads;
    const std::string folder = "/proc/" + std::to_string(pid) + "/task";
    const std::unique_ptr<DIR, int (*)(DIR*)> tasks(::opendir(folder.c_str()), &::closedir);
    while (tasks && ::readdir(tasks.get()) != nullptr) {
    }
    if (!tasks) {
        return threads;
    }
    ::rewinddir(tasks.get());
    while (const dirent* e = ::readdir(tasks.get())) {
        const std::string tid = e->d_name;
        if (tid == "." || tid == "..") {
            continue;
        }
        std::ifstream stat(folder + "/" + tid + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // A thread can end between the listing and this read, leaving the text empty. rfind would
        // then give npos, and npos + 2 wraps to 1, past the end of an empty string, where substr
        // throws.
        if (text.empty()) {
            continue;
        }
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        unsigned long long ticks = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14 || i == 15) {
                ticks += std::stoull(field);
            }
        }
        threads[tid] = static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }
    return threads;
}

// A slow link between a viewer and the server: a relay on 127.0.0.1 that passes what the server
// sends at `bytesPerSecond`, what the viewer sends at once.
class SlowLink {
  public:
    SlowLink(int serverPort, int bytesPerSecond)
        : m_serverPort(serverPort), m_rate(bytesPerSecond) {
        m_listener = platform::UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        // The port stays 0, so the kernel chooses a free one; getsockname writes it back into
        // address for m_port.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(m_listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::getsockname(m_listener.get(), reinterpret_cast<sockaddr*>(&address), &length);
        ::listen(m_listener.get(), 16);
        m_port = ntohs(address.sin_port);
        m_accepting = std::thread([this] { Accept(); });
    }
    // m_stop ends the loops, and shutdown wakes a poll waiting on the listener. The accepting
    // thread is joined before the relays because it alone adds to m_relays; walking the vector
    // while it still ran would be a race.
    ~SlowLink() {
        m_stop = true;
        ::shutdown(m_listener.get(), SHUT_RDWR);
        m_accepting.join();
        for (std::thread& t : m_relays) {
            t.join();
        }
    }
    int Port() const { return m_port; }

  private:
    void Accept() {
        while (!m_stop) {
            pollfd p{m_listener.get(), POLLIN, 0};
            if (::poll(&p, 1, 200) != 1) {
                continue;
            }
            platform::UniqueFd viewer(::accept4(m_listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!viewer) {
                continue;
            }
            platform::UniqueFd server(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<uint16_t>(m_serverPort));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(server.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) !=
                0) {
                continue;
            }
            // A small receive buffer, as a slow link has little in flight.
            const int small = 4096;
            ::setsockopt(server.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
            // Both descriptors move into the thread's callable, since the loop's variables end
            // with this pass while the relay goes on.
            m_relays.emplace_back([this, v = std::move(viewer), s = std::move(server)]() mutable {
                Relay(v.get(), s.get());
            });
        }
    }
    void Relay(int viewer, int server) {
        char buffer[512];
        while (!m_stop) {
            pollfd p[2] = {{viewer, POLLIN, 0}, {server, POLLIN, 0}};
            if (::poll(p, 2, 200) <= 0) {
                continue;
            }
            // Any event counts, not just POLLIN: on a hang-up or error recv gives 0 or less and
            // the relay ends, instead of spinning on a poll that returns at once.
            if (p[0].revents != 0) {
                const ssize_t n = ::recv(viewer, buffer, sizeof buffer, 0);
                if (n <= 0 || ::send(server, buffer, static_cast<size_t>(n), MSG_NOSIGNAL) != n) {
                    return;
                }
            }
            if (p[1].revents != 0) {
                const ssize_t n = ::recv(server, buffer, sizeof buffer, 0);
                if (n <= 0 || ::send(viewer, buffer, static_cast<size_t>(n), MSG_NOSIGNAL) != n) {
                    return;
                }
                // The pause sets the rate: a full 512-byte buffer at 2048 bytes a second waits
                // 250,000 microseconds, so about four such reads pass in a second.
                std::this_thread::sleep_for(std::chrono::microseconds(1'000'000 * n / m_rate));
            }
        }
    }

    const int m_serverPort;
    const int m_rate;
    platform::UniqueFd m_listener;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_accepting;
    std::vector<std::thread> m_relays;  // joined when the link goes
};

// libcurl write callback. It must return the full count, as a smaller one makes libcurl end the
// transfer with an error.
size_t Discard(char*, size_t size, size_t count, void* received) {
    *static_cast<uint64_t*>(received) += size * count;
    return size * count;
}

// libcurl header callback, called with one header line at a time. It turns the server's tag into
// the header of the next request: ETag: "7" with its line end becomes If-None-Match: "7", the
// space after the colon being kept. A response without a tag leaves the previous one in place.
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

// Runs on its own thread with one curl handle, so the connection can be reused between fetches. A
// 200 counts as fresh, a 304 as unchanged, and another status or a broken transfer as failed. stop
// is looked at only between fetches, so a transfer under way is finished first.
void Watch(Stream& stream, const std::string& base, const std::string& cookie,
           const std::string& caFile, int slowPort, const std::atomic<bool>& stop) {
    CURL* curl = curl_easy_init();
    const std::string url =
        base + "/api/cameras/" + std::to_string(stream.camera) + "/snapshot.jpg";
    // The host! prefix makes libcurl take the rest as an address, not an interface name: viewer 2
    // connects from 127.0.0.12.
    const std::string from = "host!127.0.0." + std::to_string(10 + stream.viewer);
    // The slow viewer reaches the server through its link, under the server's own name.
    const std::string through =
        "127.0.0.1:" + base.substr(base.rfind(':') + 1) + ":127.0.0.1:" + std::to_string(slowPort);
    curl_slist* route = stream.slow ? curl_slist_append(nullptr, through.c_str()) : nullptr;
    std::string tag;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CONNECT_TO, route);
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
        curl_easy_setopt(curl, CURLOPT_INTERFACE, nullptr);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, 120L);
    }
    while (!stop.load()) {
        const auto started = Clock::now();
        curl_slist* headers = tag.empty() ? nullptr : curl_slist_append(nullptr, tag.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        const CURLcode result = curl_easy_perform(curl);
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        // The handle still points at the list, so it is detached before the list is freed.
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
        curl_slist_free_all(headers);
        if (result == CURLE_OK && status == 200) {
            ++stream.fresh;
        } else if (result == CURLE_OK && status == 304) {
            ++stream.unchanged;
        } else {
            ++stream.failed;
        }
        // Counted from the start of the fetch: one that took 50 ms waits 150 ms, one that took 350
        // ms is followed at once. Missed turns are not made up, since started is taken anew.
        std::this_thread::sleep_until(started + kInterval);
    }
    curl_easy_cleanup(curl);
    curl_slist_free_all(route);
}

struct FileSpan {
    std::string opened;
    std::string closed;
    std::string closedLine;
};

// Seconds since midnight: 01:02:03.5 gives 3600 + 120 + 3.5 = 3723.5.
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
    // The keys run from source0 without a gap, because the camera list ends at the first missing
    // one.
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
    // Keeps the name and value; attributes such as Path follow the first ';' and have no place in
    // a Cookie header.
    const std::string session = cookie.substr(0, cookie.find(';'));

    std::this_thread::sleep_for(5s);  // cameras open, first files begin
    // Each CPU reading is paired with a clock reading, because sleep_for may run over; the rates
    // divide by the measured time.
    const double cpu0 = ProcessCpuSeconds(run.Pid());
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double cpu1 = ProcessCpuSeconds(run.Pid());
    const auto t1 = Clock::now();

    std::vector<std::unique_ptr<Stream>> streams;
    // The bound is inclusive, for the slow viewer after the others. The streams lie viewer by
    // viewer, and the report finds them again as v * kCameras + c, so this nesting and that index
    // must change together.
    for (int v = 0; v <= viewers; ++v) {
        for (int c = 0; c < kCameras; ++c) {
            auto stream = std::make_unique<Stream>();
            stream->viewer = v;
            stream->camera = c;
            stream->slow = v == viewers;  // the last one on a slow link
            streams.push_back(std::move(stream));
        }
    }
    const SlowLink slow(port, 2048);
    // Taken before the first viewer connects, so a thread id missing here belongs to a thread
    // started since.
    const std::map<std::string, double> before = ThreadCpuSeconds(run.Pid());
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (auto& stream : streams) {
        threads.emplace_back(Watch, std::ref(*stream), base, session, caFile, slow.Port(),
                             std::cref(stop));
    }
    std::this_thread::sleep_for(2s);  // connections and first pictures
    const double cpu2 = ProcessCpuSeconds(run.Pid());
    const auto t2 = Clock::now();
    std::vector<uint64_t> freshAtStart;
    for (auto& stream : streams) {
        freshAtStart.push_back(stream->fresh.load());
    }
    const std::map<std::string, double> served2 = ThreadCpuSeconds(run.Pid());
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double cpu3 = ProcessCpuSeconds(run.Pid());
    const auto t3 = Clock::now();
    const std::map<std::string, double> served3 = ThreadCpuSeconds(run.Pid());
    // The threads the viewers' connections brought: serving, encoding and encrypting.
    double connections = 0;
    for (const auto& [tid, cpu] : served3) {
        if (before.count(tid) == 0) {
            const auto at = served2.find(tid);
            // A thread already there when the phase began counts with its growth, from 0.5 to 3.5
            // seconds as 3.0; one that came later counts in full. Threads that ended before
            // served3 was read do not appear.
            connections += cpu - (at == served2.end() ? 0 : at->second);
        }
    }
    std::vector<uint64_t> freshAtEnd;
    for (auto& stream : streams) {
        freshAtEnd.push_back(stream->fresh.load());
    }
    stop = true;
    // Waits out transfers under way while the program still runs, so that its shutdown does not
    // turn them into failed fetches.
    for (std::thread& t : threads) {
        t.join();
    }
    run.Signal(SIGTERM);
    // The log is read only after this wait, so that closing lines written during the shutdown are
    // in it.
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
    // The slow viewer counts as a viewer here: ten viewers and four cameras give a divisor of 44,
    // so a rise from 0.40 to 0.84 cores prints 0.0100.
    std::printf("a viewer of one camera       %.4f cores (the whole program's difference)\n",
                (watched - quiet) / (viewers * kCameras + kCameras));
    std::printf("connection threads           %.3f cores, %.4f a viewer of one camera\n",
                connections / phase, connections / phase / (viewers * kCameras + kCameras));
    for (int v = 0; v <= viewers; ++v) {
        double fps = 0;
        // Both totals span the viewers' whole run, settling and ending included, while fps covers
        // only the measured phase.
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
    // Captures 1 to 4 are the clock time, the event, the path and the rest of the line.
    // MultilineOption lets ^ and $ match at every line, and the lazy path ends at the first .avi
    // followed by a colon and a space.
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
        // Negative when the file is shorter than the time it covers: 59.7 s of video for 60 s of
        // wall time gives -0.50%.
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
