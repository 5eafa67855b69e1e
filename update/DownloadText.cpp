#include "update/DownloadText.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <string_view>

#include "shell/RandomHelpers.h"
#include "update/UpdateLog.h"

namespace {

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;

// Keeps an easy handle in a multi handle for the length of one transfer.
class Attachment {
  public:
    Attachment(CURLM* multi, CURL* easy) : m_multi(multi), m_easy(easy) {
        m_ok = curl_multi_add_handle(multi, easy) == CURLM_OK;
    }
    ~Attachment() {
        if (m_ok) {
            curl_multi_remove_handle(m_multi, m_easy);
        }
    }
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;
    bool ok() const { return m_ok; }

  private:
    CURLM* m_multi;
    CURL* m_easy;
    bool m_ok = false;
};

// The body of a 2xx response, up to the limit; for any other response only its status.
struct Receiver {
    CURL* easy = nullptr;
    std::string body;
    long unwantedStatus = 0;
    bool tooLarge = false;
};

size_t ReceiveBody(char* data, size_t size, size_t count, void* user) {
    auto* receiver = static_cast<Receiver*>(user);
    const size_t bytes = size * count;
    long status = 0;
    curl_easy_getinfo(receiver->easy, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status >= 300) {
        // The body of an error page is never used; stop reading it.
        receiver->unwantedStatus = status;
        return CURL_WRITEFUNC_ERROR;
    }
    if (bytes > kMaxDownloadBytes - receiver->body.size()) {
        receiver->tooLarge = true;
        return CURL_WRITEFUNC_ERROR;
    }
    receiver->body.append(data, bytes);
    return bytes;
}

// libcurl's global set-up is not safe to race with other threads; do it once.
bool InitialiseCurl() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return ok;
}

// The body as text lines, each ending in "\n" (a carriage return before it is dropped).
std::string AsLines(std::string_view body) {
    std::string text;
    text.reserve(body.size() + 1);
    size_t start = 0;
    while (start < body.size()) {
        const size_t end = body.find('\n', start);
        std::string_view line = body.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        text.append(line);
        text.push_back('\n');
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    return text;
}

void SetOptions(CURL* easy, const std::string& address, const std::string& agent, long timeout,
                Receiver& receiver) {
    curl_easy_setopt(easy, CURLOPT_URL, address.c_str());
#if LIBCURL_VERSION_NUM >= 0x075500
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
#else
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS,
                     static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, timeout);
    // The receive time-out: less than one byte a second for that long ends the transfer.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, timeout);
    // A server that trickles can never hold a check for long either.
    curl_easy_setopt(easy, CURLOPT_TIMEOUT, timeout * 6);
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxDownloadBytes));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, ReceiveBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &receiver);
    // Worker threads must not get the resolver's alarm signals.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
#if LIBCURL_VERSION_NUM >= 0x075700
    // An abandoned transfer must not wait for a name lookup that hangs.
    curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
#endif
}

// Runs the transfer until it ends or a stop is asked for; the transfer's own result, or
// CURLE_ABORTED_BY_CALLBACK when stopped.
CURLcode Perform(CURL* easy, std::stop_token stop) {
    MultiHandle multi(curl_multi_init());
    if (!multi) {
        return CURLE_OUT_OF_MEMORY;
    }
    Attachment attachment(multi.get(), easy);
    if (!attachment.ok()) {
        return CURLE_FAILED_INIT;
    }
    // Declared after the handles, so it is gone before they are.
    std::stop_callback wake(stop, [m = multi.get()] { curl_multi_wakeup(m); });

    int running = 1;
    while (!stop.stop_requested()) {
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            return CURLE_FAILED_INIT;
        }
        if (running == 0) {
            break;
        }
        if (curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr) != CURLM_OK) {
            return CURLE_FAILED_INIT;
        }
    }
    if (running != 0) {
        return CURLE_ABORTED_BY_CALLBACK;
    }
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
            return message->data.result;
        }
    }
    return CURLE_FAILED_INIT;
}

}  // namespace

uint32_t DownloadText(const std::string& address, std::string& text, int timeoutSeconds,
                      std::stop_token stop) {
    text.clear();
    if (!InitialiseCurl()) {
        qCWarning(lcUpdate) << "libcurl could not be initialised";
        return kNoResponse;
    }
    EasyHandle easy(curl_easy_init());
    if (!easy) {
        return kNoResponse;
    }
    const std::string agent = RandomDigitString(10);
    const long timeout = timeoutSeconds > 0 ? timeoutSeconds : 1;
    Receiver receiver;
    receiver.easy = easy.get();
    SetOptions(easy.get(), address, agent, timeout, receiver);

    const CURLcode result = Perform(easy.get(), stop);
    long status = 0;
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);

    if (stop.stop_requested()) {
        qCInfo(lcUpdate) << "download of" << LoggableAddress(address) << "stopped";
        return kNoResponse;
    }
    if (result == CURLE_WRITE_ERROR && receiver.unwantedStatus != 0) {
        qCInfo(lcUpdate) << "HTTP status" << receiver.unwantedStatus << "from"
                         << LoggableAddress(address);
        return static_cast<uint32_t>(receiver.unwantedStatus);
    }
    if (receiver.tooLarge || result == CURLE_FILESIZE_EXCEEDED) {
        qCWarning(lcUpdate) << "refused a body larger than" << kMaxDownloadBytes << "bytes from"
                            << LoggableAddress(address);
        return kNoResponse;
    }
    if (result != CURLE_OK) {
        qCWarning(lcUpdate) << "no response from" << LoggableAddress(address) << "-"
                            << curl_easy_strerror(result);
        return kNoResponse;
    }
    qCInfo(lcUpdate) << "HTTP status" << status << "from" << LoggableAddress(address);
    if (status < 200 || status >= 300) {
        return status > 0 ? static_cast<uint32_t>(status) : kNoResponse;
    }
    text = AsLines(receiver.body);
    return 0;
}
