// The doorbell over a shared file mapping and the futex system call.
#include "platform/Doorbell.h"

#include "platform/RuntimeDirectory.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <ctime>
#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

namespace {

// One page; with two slots only the first 8 bytes are used. ftruncate fills the new file with
// zeros, so every counter starts at 0.
constexpr size_t BellFileSize = 4096;

// MAP_SHARED makes the word one memory for all processes mapping the file, as a shared futex
// needs; null on failure.
uint32_t* MapWord(int fd) {
    void* view = mmap(nullptr, BellFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return view == MAP_FAILED ? nullptr : static_cast<uint32_t*>(view);
}

// Rejects an empty name and names that could leave the directory: any '/', "." or "..".
bool NameIsSafe(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

} // namespace

std::string TDoorbell::PathFor(const std::string& name) {
    const std::string dir = RuntimeSubdirectory("blocks");
    return dir.empty() || !NameIsSafe(name) ? std::string() : dir + name + ".bell";
}

std::unique_ptr<TDoorbell> TDoorbell::Create(const std::string& name) {
    const std::string path = PathFor(name);
    if (path.empty()) {
        return nullptr;
    }
    unlink(path.c_str()); // one left by a creator that died: its waiters are gone with it
    // O_EXCL fails when another process made the file between the unlink and this open, or when
    // the path is a symbolic link.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return nullptr;
    }
    uint32_t* word = ftruncate(fd, BellFileSize) == 0 ? MapWord(fd) : nullptr;
    // The mapping outlives the descriptor, so it is closed at once on both paths.
    close(fd);
    if (word == nullptr) {
        unlink(path.c_str());
        return nullptr;
    }
    std::unique_ptr<TDoorbell> bell(new TDoorbell());
    bell->FWord = word;
    bell->FCreator = true;
    bell->FPath = path;
    return bell;
}

std::unique_ptr<TDoorbell> TDoorbell::Open(const std::string& name) {
    const std::string path = PathFor(name);
    if (path.empty()) {
        return nullptr;
    }
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return nullptr;
    }
    struct stat info {};
    uint32_t* word =
        fstat(fd, &info) == 0 && size_t(info.st_size) >= BellFileSize && info.st_uid == geteuid()
            ? MapWord(fd)
            : nullptr;
    close(fd);
    if (word == nullptr) {
        return nullptr;
    }
    std::unique_ptr<TDoorbell> bell(new TDoorbell());
    bell->FWord = word;
    bell->FPath = path;
    return bell;
}

TDoorbell::~TDoorbell() {
    if (FWord != nullptr) {
        munmap(FWord, BellFileSize);
    }
    // Only the creator removes the file; openers keep their mapping, which stays valid after the
    // unlink.
    if (FCreator) {
        unlink(FPath.c_str());
    }
}

uint32_t TDoorbell::Value(int32_t slot) const {
    return std::atomic_ref<uint32_t>(*Word(slot)).load(std::memory_order_acquire);
}

void TDoorbell::Ring(int32_t slot) {
    uint32_t* word = Word(slot);
    // The counter wraps after 2^32 rings. INT_MAX wakes every waiter on this slot, not only one.
    std::atomic_ref<uint32_t>(*word).fetch_add(1, std::memory_order_acq_rel);
    syscall(SYS_futex, word, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

bool TDoorbell::Wait(uint32_t seen, uint32_t timeoutMs, int32_t slot) const {
    if (Value(slot) != seen) {
        return true;
    }
    // The relative futex timeout, split into seconds and nanoseconds: 2500 ms gives 2 s and
    // 500000000 ns.
    timespec timeout{};
    timeout.tv_sec = time_t(timeoutMs / 1000);
    timeout.tv_nsec = long(timeoutMs % 1000) * 1000000L;
    // Returns at once when the word no longer holds seen; a signal or a spurious wake-up only
    // makes the caller look for work earlier.
    syscall(SYS_futex, Word(slot), FUTEX_WAIT, seen, &timeout, nullptr, 0);
    // The result comes from re-reading the counter, not from the system call's return, so a
    // timeout or a signal just reports whether a ring happened.
    return Value(slot) != seen;
}

} // namespace platform
