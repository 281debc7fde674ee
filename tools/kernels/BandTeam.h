#pragma once
#include <barrier>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ising::batch {

// A fixed team of threads that work on bands of one lattice together: run() hands
// every member its band number and returns when all are done; within the work,
// meet() waits until every member has reached it. The threads live as long as the
// team, so that a sweep costs no thread start.
class BandTeam {
public:
    explicit BandTeam(int bands);
    ~BandTeam();
    BandTeam(const BandTeam&) = delete;
    BandTeam& operator=(const BandTeam&) = delete;

    int bands() const { return bands_; }

    // Runs work(0) on the calling thread and work(1) .. work(bands - 1) on the
    // team's threads. `work` must not throw.
    void run(const std::function<void(int band)>& work);

    // For the work of run(): returns once every band has called it.
    void meet() { meeting_.arrive_and_wait(); }

private:
    void serve(int band);

    int bands_;
    std::barrier<> meeting_;
    std::mutex mutex_;
    std::condition_variable started_;
    std::condition_variable finished_;
    const std::function<void(int)>* work_ = nullptr;
    std::uint64_t round_ = 0;
    int running_ = 0;
    bool closing_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace ising::batch
