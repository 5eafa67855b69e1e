#include "monitor/Photo.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "monitor/MonitorLog.h"
#include "recordings/FreeFileName.h"

namespace {

bool WriteAll(int fd, const std::vector<uchar>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

std::string SavePhoto(const std::string& path, const cv::Mat& frame) {
    std::vector<uchar> jpeg;
    try {
        if (!cv::imencode(".jpg", frame, jpeg)) {
            return {};
        }
    } catch (const cv::Exception&) {
        return {};
    }
    std::optional<CreatedFile> file = CreateFreeFile(path);
    if (!file) {
        qCWarning(lcMonitor) << "cannot create the photo" << path.c_str() << ":"
                             << std::strerror(errno);
        return {};
    }
    if (!WriteAll(file->fd.get(), jpeg)) {
        qCWarning(lcMonitor) << "cannot write the photo" << file->path.c_str() << ":"
                             << std::strerror(errno);
        ::unlink(file->path.c_str());
        return {};
    }
    qCInfo(lcMonitor) << "photo" << file->path.c_str();
    return file->path;
}
