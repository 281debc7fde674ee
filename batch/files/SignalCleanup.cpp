#include "batch/files/SignalCleanup.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <iterator>

namespace ising::batch::files {

namespace {

// Removes every name in the folder open (for reading) as `fd`, with only calls
// that a signal handler may make.
void emptyOpenFolder(int fd) {
    alignas(8) char buffer[4096];
    // Names removed while the folder is read may make the reading skip some: again
    // until a pass removes nothing.
    for (int pass = 0; pass < 16; ++pass) {
        if (::lseek(fd, 0, SEEK_SET) != 0) return;
        bool removed = false;
        for (;;) {
            const ssize_t got = ::getdents64(fd, buffer, sizeof buffer);
            if (got <= 0) break;
            for (ssize_t at = 0; at < got;) {
                const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
                at += entry->d_reclen;
                const char* name = entry->d_name;
                if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
                if (::unlinkat(fd, name, 0) == 0) removed = true;
            }
        }
        if (!removed) return;
    }
}

// What to remove when a signal ends the process: a file by its name in its
// folder, or a folder (open as `own`) emptied and then removed by its name. A few
// at a time: a run's rows, its series file and the series' side files.
struct Pending {
    std::atomic<bool> set{false};
    int folder = -1;
    int own = -1;  // a folder's own descriptor; -1 for a file
    char name[256] = {};
};
Pending pending[4];

// The same for the folder open as `own`, perhaps only as a path.
void emptyFolder(int own) {
    const int fd = ::openat(own, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    emptyOpenFolder(fd);
    ::close(fd);
}

extern "C" void removePendingAndDie(int signalNumber) {
    for (Pending& entry : pending) {
        if (!entry.set.load()) continue;
        if (entry.own >= 0) {
            emptyFolder(entry.own);
            ::unlinkat(entry.folder, entry.name, AT_REMOVEDIR);
        } else {
            ::unlinkat(entry.folder, entry.name, 0);
        }
    }
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

constexpr int EndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

int registerPending(int folder, const std::string& name, int own) {
    if (name.size() >= sizeof pending[0].name) return -1;
    for (int k = 0; k < static_cast<int>(std::size(pending)); ++k) {
        Pending& entry = pending[k];
        if (entry.set.load()) continue;
        std::memcpy(entry.name, name.c_str(), name.size() + 1);
        entry.folder = folder;
        entry.own = own;
        entry.set.store(true);
        for (const int signalNumber : EndingSignals) handleUnlessIgnored(signalNumber, removePendingAndDie);
        return k;
    }
    return -1;
}

}  // namespace

int removeOnEndingSignals(int folder, const std::string& name) { return registerPending(folder, name, -1); }

int removeFolderOnEndingSignals(int folder, const std::string& name, int own) {
    return registerPending(folder, name, own);
}

void handleUnlessIgnored(int signalNumber, void (*handler)(int), int flags) {
    struct sigaction previous {};
    if (::sigaction(signalNumber, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) return;
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    ::sigaction(signalNumber, &action, nullptr);
}

void forgetRemovalOnEndingSignals() {
    for (Pending& entry : pending) entry.set.store(false);
}

void forgetRemovalOnEndingSignals(int which) {
    if (which >= 0 && which < static_cast<int>(std::size(pending))) pending[which].set.store(false);
}

EndingSignalsHeld::EndingSignalsHeld() {
    sigset_t endingSignals;
    sigemptyset(&endingSignals);
    for (const int signalNumber : EndingSignals) sigaddset(&endingSignals, signalNumber);
    ::pthread_sigmask(SIG_BLOCK, &endingSignals, &previous_);
}

// Restoring the saved mask, rather than unblocking, keeps an outer hold in force.
EndingSignalsHeld::~EndingSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace ising::batch::files
