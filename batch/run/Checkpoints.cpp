#include "batch/run/Checkpoints.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "batch/files/Checkpoint.h"
#include "batch/files/PosixIo.h"

namespace ising::batch::run {

std::atomic<int> Checkpoints::stopSignal_{0};

namespace {

constexpr std::string_view Prefix = "point-";

// The point index of a checkpoint's file name; none for any other name.
std::optional<std::size_t> indexOfName(const std::string& name) {
    if (name.rfind(Prefix, 0) != 0) return std::nullopt;
    const std::string digits = name.substr(Prefix.size());
    if (digits.empty() || digits.size() > 7 || digits.find_first_not_of("0123456789") != std::string::npos ||
        (digits.size() > 1 && digits[0] == '0'))
        return std::nullopt;
    return std::stoul(digits);
}

}  // namespace

Checkpoints::Checkpoints(std::string folder, std::uint64_t identity, std::chrono::duration<double> interval)
    : folder_(std::move(folder)), identity_(identity), interval_(interval) {
    if (::mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST)
        throw files::FileError(files::systemReason("cannot create", folder_));
    struct stat info {};
    if (::lstat(folder_.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        throw files::FileError("'" + folder_ + "', where the checkpoints go, is not a folder");
}

void Checkpoints::stopOnSignals() {
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGUSR1}) {
        struct sigaction previous {};
        if (::sigaction(signalNumber, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        // Only the first signal counts; the points see it after their next sweep.
        action.sa_handler = [](int number) {
            int none = 0;
            stopSignal_.compare_exchange_strong(none, number);
        };
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(signalNumber, &action, nullptr);
    }
}

std::optional<std::string> Checkpoints::read(std::size_t index) const {
    return files::readCheckpoint(files::checkpointPath(folder_, index), identity_, index);
}

void Checkpoints::write(std::size_t index, std::string_view body) const {
    files::writeCheckpoint(files::checkpointPath(folder_, index), identity_, index, body);
}

void Checkpoints::remove(std::size_t index) const { ::unlink(files::checkpointPath(folder_, index).c_str()); }

std::vector<std::size_t> Checkpoints::takeUp(const std::function<bool(std::size_t index)>& pending) const {
    std::vector<std::size_t> found;
    for (const std::string& name : files::namesIn(folder_)) {
        const auto index = indexOfName(name);
        if (!index || !pending(*index)) {
            // Written rows need no checkpoint; a temporary is one a kill cut short.
            if (index || name.rfind(Prefix, 0) == 0) ::unlink((folder_ + "/" + name).c_str());
            continue;
        }
        (void)read(*index);  // refuses what cannot be taken up
        found.push_back(*index);
    }
    return found;
}

void Checkpoints::discard() const {
    for (const std::string& name : files::namesIn(folder_))
        if (name.rfind(Prefix, 0) == 0) ::unlink((folder_ + "/" + name).c_str());
}

void Checkpoints::removeAll() const {
    discard();
    ::rmdir(folder_.c_str());
}

}  // namespace ising::batch::run
