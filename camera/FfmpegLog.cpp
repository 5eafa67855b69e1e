#include "camera/FfmpegLog.h"

#include <chrono>
#include <cstdarg>
#include <mutex>
#include <regex>
#include <string>

#include "camera/CameraLog.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

constexpr int kLinesPerWindow = 5;
constexpr auto kWindow = std::chrono::seconds(10);

struct RateLimit {
    std::mutex mutex;
    std::chrono::steady_clock::time_point windowStart;
    int lines = 0;
    int suppressed = 0;
};

RateLimit& Limit() {
    static RateLimit limit;
    return limit;
}

void LogLine(void* avcl, int level, const char* format, va_list args) {
    if (level > av_log_get_level()) {
        return;
    }
    char line[512];
    int prefix = 1;
    av_log_format_line2(avcl, level, format, args, line, sizeof(line), &prefix);
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    if (text.empty()) {
        return;
    }
    text = WithoutAddressSecrets(text);
    RateLimit& limit = Limit();
    int suppressed = 0;
    {
        std::lock_guard lock(limit.mutex);
        const auto now = std::chrono::steady_clock::now();
        if (now - limit.windowStart >= kWindow) {
            suppressed = limit.suppressed;
            limit.windowStart = now;
            limit.lines = 0;
            limit.suppressed = 0;
        }
        if (limit.lines >= kLinesPerWindow) {
            ++limit.suppressed;
            return;
        }
        ++limit.lines;
    }
    if (suppressed > 0) {
        qCWarning(lcCamera) << "FFmpeg:" << suppressed << "more messages left out";
    }
    qCWarning(lcCamera).noquote() << "FFmpeg:" << QString::fromStdString(text);
}

}  // namespace

std::string WithoutAddressSecrets(const std::string& text) {
    static const std::regex userInfo(R"(([A-Za-z][A-Za-z0-9+.-]*://)[^/@\s]*@)");
    static const std::regex query(R"((://[^\s?#]*)[?#][^\s]*)");
    return std::regex_replace(std::regex_replace(text, userInfo, "$1"), query, "$1");
}

void InstallFfmpegLog() {
    av_log_set_level(AV_LOG_ERROR);
    av_log_set_callback(&LogLine);
}
