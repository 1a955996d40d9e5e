#include "platform/FileReplace.h"

#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data.remove_prefix(size_t(n));
    }
    return true;
}

// Writes everything that can be read from `in` to `out`.
bool CopyAll(int in, int out) {
    char buffer[65536];
    for (;;) {
        ssize_t n = read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (!WriteAll(out, std::string_view(buffer, size_t(n))))
            return false;
    }
}

// The content written by `fill` into a new file beside `path` with permission bits `mode`,
// flushed to the disk and renamed over `path`; on failure the new file is removed and `path` is
// untouched.
template <typename TFill> bool WriteReplacing(const std::string& path, mode_t mode, TFill fill) {
    std::string temp = path + ".XXXXXX";
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = fchmod(fd, mode) == 0 && fill(fd) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (ok && rename(temp.c_str(), path.c_str()) == 0)
        return true;
    unlink(temp.c_str());
    return false;
}

} // namespace

bool CopyFileReplacing(const std::string& from, const std::string& to) {
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat source {};
    const bool ok =
        fstat(in, &source) == 0 && S_ISREG(source.st_mode) &&
        WriteReplacing(to, source.st_mode & 07777, [in](int out) { return CopyAll(in, out); });
    close(in);
    return ok;
}

bool ReplaceFile(const std::string& path, const std::string& content) {
    struct stat st {};
    const mode_t mode = stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    return WriteReplacing(path, mode, [&content](int fd) { return WriteAll(fd, content); });
}

} // namespace platform
