#include "batch/run/Checkpoints.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "batch/files/Checkpoint.h"
#include "batch/files/PosixIo.h"
#include "batch/files/SignalCleanup.h"

namespace ising::batch::run {

std::atomic<int> Checkpoints::stopSignal_{0};

Checkpoints::Checkpoints(std::string folder, std::uint64_t identity, std::chrono::duration<double> interval)
    : folder_(std::move(folder)), identity_(identity), interval_(interval) {
    // Made if missing; an existing one is used only if it is a folder of this
    // user's, never through a link: its checkpoints are removed by name.
    const auto slash = folder_.rfind('/');
    const std::string parent = slash == std::string::npos ? "" : folder_.substr(0, slash + 1);
    parent_ = files::Folder::open(parent);
    opened_ = *files::Folder::own(parent_, folder_.substr(parent.size()), true);
}

void Checkpoints::stopOnSignals() {
    // Only the first signal counts; the points see it after their next sweep.
    const auto stop = [](int number) {
        // A failed exchange overwrites this variable with the value found, so it has to start at 0
        // on each call. SIGINT followed by SIGTERM leaves SIGINT stored.
        int none = 0;
        stopSignal_.compare_exchange_strong(none, number);
    };
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGUSR1})
        files::handleUnlessIgnored(signalNumber, stop, SA_RESTART);
}

std::optional<std::string> Checkpoints::read(std::size_t index) const {
    return files::readCheckpoint(opened_, files::checkpointName(index), identity_, index);
}

void Checkpoints::write(std::size_t index, std::string_view body) const {
    files::writeCheckpoint(opened_, files::checkpointName(index), identity_, index, body);
}

std::string Checkpoints::nameOf(std::size_t index) const { return files::checkpointPath(folder_, index); }

void Checkpoints::remove(std::size_t index) const { (void)opened_.remove(files::checkpointName(index)); }

std::vector<std::size_t> Checkpoints::takeUp(const std::function<bool(std::size_t index)>& pending) const {
    std::vector<std::size_t> found;
    for (const std::string& name : opened_.names()) {
        const auto index = files::checkpointIndexOf(name);
        if (!index || !pending(*index)) continue;
        (void)read(*index);  // refuses what cannot be taken up
        found.push_back(*index);
    }
    std::sort(found.begin(), found.end());
    return found;
}

void Checkpoints::removeUnwanted(const std::function<bool(std::size_t index)>& pending) const {
    for (const std::string& name : opened_.names()) {
        const auto index = files::checkpointIndexOf(name);
        // Written rows need no checkpoint; a temporary is one a kill cut short.
        if ((index && !pending(*index)) || (!index && files::isCheckpointName(name))) (void)opened_.remove(name);
    }
}

void Checkpoints::discard() const {
    for (const std::string& name : opened_.names())
        if (files::isCheckpointName(name)) (void)opened_.remove(name);
}

void Checkpoints::removeIfEmpty() const {
    (void)parent_.removeFolder(folder_.substr(parent_.path().size()));
}

void Checkpoints::removeAll() const {
    discard();
    (void)parent_.removeFolder(folder_.substr(parent_.path().size()));
}

}  // namespace ising::batch::run
