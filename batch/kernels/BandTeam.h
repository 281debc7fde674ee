#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace ising::batch::kernels {

// A fixed team of threads that work on bands of one lattice together: run() hands
// every member its band number and returns when all are done; within the work,
// meet() waits until every member has reached it. The threads live as long as the
// team, so that a sweep costs no thread start; a waiting member first spins for a
// short while (a sweep's half takes about as long as waking a sleeping thread),
// then sleeps.
class BandTeam {
public:
    // Throws std::system_error when a thread cannot be started (the threads
    // started before it have ended by then).
    explicit BandTeam(int bands);
    ~BandTeam();
    BandTeam(const BandTeam&) = delete;
    BandTeam& operator=(const BandTeam&) = delete;

    int bands() const { return bands_; }

    // Runs work(0) on the calling thread and work(1) .. work(bands - 1) on the
    // team's threads. `work` must not throw.
    void run(const std::function<void(int band)>& work);

    // For the work of run(): returns once every band has called it.
    void meet();

private:
    void serve(int band);
    // Ends the team's threads.
    void close();

    int bands_;
    const std::function<void(int)>* work_ = nullptr;
    std::atomic<std::uint64_t> round_{0};  // one more for every run(); closing: ~0
    std::atomic<int> running_{0};          // team threads still in the round's work
    std::atomic<int> arrived_{0};          // at the meeting
    std::atomic<std::uint64_t> meetings_{0};
    std::vector<std::thread> threads_;
};

}  // namespace ising::batch::kernels
