#include "shell/DeleteFileThread.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "platform/WorkerThread.h"

unsigned DeleteFileThread(const std::string& path, std::stop_token token,
                          std::chrono::milliseconds retry) {
    for (;;) {
        if (::unlink(path.c_str()) == 0) {
            return 0;
        }
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            return 0;
        }
        if (!platform::SleepUnlessStopped(token, retry)) {
            return 0;
        }
    }
}
