#include "batch/run/Checkpoints.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "batch/files/Checkpoint.h"
#include "batch/files/PosixIo.h"
#include "batch/files/SignalCleanup.h"

namespace ising::batch::run {

std::atomic<int> Checkpoints::stopSignal_{0};

Checkpoints::Checkpoints(std::string folder, std::uint64_t identity, std::chrono::duration<double> interval)
    : folder_(std::move(folder)), identity_(identity), interval_(interval) {
    if (::mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST)
        throw files::FileError(files::systemReason("cannot create", folder_));
    struct stat info {};
    if (::lstat(folder_.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        throw files::FileError("'" + folder_ + "', where the checkpoints go, is not a folder");
}

void Checkpoints::stopOnSignals() {
    // Only the first signal counts; the points see it after their next sweep.
    const auto stop = [](int number) {
        int none = 0;
        stopSignal_.compare_exchange_strong(none, number);
    };
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGUSR1})
        files::handleUnlessIgnored(signalNumber, stop, SA_RESTART);
}

std::optional<std::string> Checkpoints::read(std::size_t index) const {
    return files::readCheckpoint(files::checkpointPath(folder_, index), identity_, index);
}

void Checkpoints::write(std::size_t index, std::string_view body) const {
    files::writeCheckpoint(files::checkpointPath(folder_, index), identity_, index, body);
}

std::string Checkpoints::nameOf(std::size_t index) const { return files::checkpointPath(folder_, index); }

void Checkpoints::remove(std::size_t index) const { ::unlink(files::checkpointPath(folder_, index).c_str()); }

std::vector<std::size_t> Checkpoints::takeUp(const std::function<bool(std::size_t index)>& pending) const {
    std::vector<std::size_t> found;
    for (const std::string& name : files::namesIn(folder_)) {
        const auto index = files::checkpointIndexOf(name);
        if (!index || !pending(*index)) {
            // Written rows need no checkpoint; a temporary is one a kill cut short.
            if (index || files::isCheckpointName(name)) ::unlink((folder_ + "/" + name).c_str());
            continue;
        }
        (void)read(*index);  // refuses what cannot be taken up
        found.push_back(*index);
    }
    return found;
}

void Checkpoints::discard() const {
    for (const std::string& name : files::namesIn(folder_))
        if (files::isCheckpointName(name)) ::unlink((folder_ + "/" + name).c_str());
}

void Checkpoints::removeAll() const {
    discard();
    ::rmdir(folder_.c_str());
}

}  // namespace ising::batch::run
