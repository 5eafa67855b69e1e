#include "shell/DeleteFileThread.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "platform/WorkerThread.h"

unsigned DeleteFileThread(const std::string& path, std::stop_token token) {
    using namespace std::chrono_literals;
    for (;;) {
        if (::unlink(path.c_str()) == 0) {
            return 0;
        }
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            return 0;
        }
        if (!platform::SleepUnlessStopped(token, 1000ms)) {
            return 0;
        }
    }
}
