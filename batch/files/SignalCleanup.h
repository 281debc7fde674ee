#pragma once
// Temporary files (and a folder of them) that must not outlive a process that
// SIGINT, SIGTERM or SIGHUP ends.
#include <signal.h>

#include <string>

namespace ising::batch::files {

// From now on, SIGINT, SIGTERM and SIGHUP remove `name` in the folder open as
// `folder` before they end the process. A signal the process inherited as ignored
// (nohup) stays ignored. A few such names at a time; returns which one this is
// (for forgetRemovalOnEndingSignals), -1 when none is left.
int removeOnEndingSignals(int folder, const std::string& name);
// The same for the folder `name` in `folder`, open as `own`: it is emptied, then removed.
int removeFolderOnEndingSignals(int folder, const std::string& name, int own);

// Has `handler` take signal `signalNumber` (with sigaction's `flags`), unless the
// process inherited it as ignored (nohup): that stays ignored.
void handleUnlessIgnored(int signalNumber, void (*handler)(int), int flags = 0);

// No file is removed by those signals any more.
void forgetRemovalOnEndingSignals();
// Name `which` (from removeOnEndingSignals) is not removed by them any more.
void forgetRemovalOnEndingSignals(int which);

// While it lives, SIGINT, SIGTERM and SIGHUP wait (in this thread), so that a file
// and its removal can be set up without an interruption between them.
class EndingSignalsHeld {
public:
    EndingSignalsHeld();
    ~EndingSignalsHeld();
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

private:
    sigset_t previous_;
};

}  // namespace ising::batch::files
