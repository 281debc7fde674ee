#include "batch/files/SignalCleanup.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>

namespace ising::batch::files {

namespace {

// The file to remove when a signal ends the process, by its name in its folder.
char pendingName[256];
int pendingFolder = -1;
std::atomic<bool> pendingSet{false};

extern "C" void removePendingAndDie(int signalNumber) {
    if (pendingSet.load()) ::unlinkat(pendingFolder, pendingName, 0);
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

constexpr int EndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

void removeOnEndingSignals(int folder, const std::string& name) {
    if (name.size() >= sizeof pendingName) return;
    pendingSet.store(false);
    std::memcpy(pendingName, name.c_str(), name.size() + 1);
    pendingFolder = folder;
    pendingSet.store(true);
    for (const int signalNumber : EndingSignals) handleUnlessIgnored(signalNumber, removePendingAndDie);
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

void forgetRemovalOnEndingSignals() { pendingSet.store(false); }

EndingSignalsHeld::EndingSignalsHeld() {
    sigset_t endingSignals;
    sigemptyset(&endingSignals);
    for (const int signalNumber : EndingSignals) sigaddset(&endingSignals, signalNumber);
    ::pthread_sigmask(SIG_BLOCK, &endingSignals, &previous_);
}

EndingSignalsHeld::~EndingSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace ising::batch::files
