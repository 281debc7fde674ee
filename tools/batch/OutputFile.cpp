#include "tools/batch/OutputFile.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>

namespace ising::batch {

namespace {

// The temporary file to remove when a signal ends the process. One at a time.
char pendingPath[4096];
std::atomic<bool> pendingSet{false};

extern "C" void removePendingAndDie(int signalNumber) {
    if (pendingSet.load()) ::unlink(pendingPath);
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

std::string reason(const std::string& what, const std::string& path) {
    return what + " '" + path + "': " + std::strerror(errno);
}

}  // namespace

AtomicOutputFile::AtomicOutputFile(std::string path) : path_(std::move(path)) {
    struct stat info {};
    if (::stat(path_.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        throw std::runtime_error("'" + path_ + "' is a folder");
    // Beside the final file: same folder, name hidden and marked by the process id.
    const auto slash = path_.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path_.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path_ : path_.substr(slash + 1);
    // Signals wait while the file is created and its removal is registered, so
    // that no interruption can leave the temporary behind.
    sigset_t endingSignals, previousMask;
    sigemptyset(&endingSignals);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&endingSignals, signalNumber);
    ::pthread_sigmask(SIG_BLOCK, &endingSignals, &previousMask);
    for (int attempt = 0;; ++attempt) {
        temporary_ = folder;
        temporary_.append(".").append(name).append(".tmp").append(std::to_string(::getpid()));
        if (attempt) temporary_.append("-").append(std::to_string(attempt));
        descriptor_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor_ >= 0) break;
        if (errno != EEXIST || attempt >= 100) {
            const std::string why = reason("cannot create", temporary_);
            ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
            throw std::runtime_error(why);
        }
    }
    if (temporary_.size() < sizeof pendingPath) {
        std::memcpy(pendingPath, temporary_.c_str(), temporary_.size() + 1);
        pendingSet.store(true);
        for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) std::signal(signalNumber, removePendingAndDie);
    }
    ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
}

AtomicOutputFile::~AtomicOutputFile() { discard(); }

void AtomicOutputFile::discard() noexcept {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
        descriptor_ = -1;
        ::unlink(temporary_.c_str());
    }
    pendingSet.store(false);
}

void AtomicOutputFile::commit(const std::string& text) {
    if (descriptor_ < 0) throw std::runtime_error("'" + path_ + "' was already written");
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(descriptor_, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const std::string why = reason("cannot write", temporary_);
            discard();
            throw std::runtime_error(why);
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(descriptor_) != 0 || ::close(descriptor_) != 0) {
        const std::string why = reason("cannot write", temporary_);
        descriptor_ = -1;
        ::unlink(temporary_.c_str());
        pendingSet.store(false);
        throw std::runtime_error(why);
    }
    descriptor_ = -1;
    if (::rename(temporary_.c_str(), path_.c_str()) != 0) {
        const std::string why = reason("cannot rename to", path_);
        ::unlink(temporary_.c_str());
        pendingSet.store(false);
        throw std::runtime_error(why);
    }
    pendingSet.store(false);
}

}  // namespace ising::batch
