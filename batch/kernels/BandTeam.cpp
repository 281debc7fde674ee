/*
 * Shares one job at a time among a fixed set of threads, the caller taking band 0 and each started
 * thread one of the others. run publishes the job and raises round_, which releases the threads
 * waiting in serve, and returns once running_ has fallen to 0. meet is a barrier inside a job: it
 * holds each band until all have arrived, so all bands must call it equally often.
 */
#include "batch/kernels/BandTeam.h"

#include <chrono>
#include <string>
#include <system_error>

namespace ising::batch::kernels {

namespace {

constexpr std::uint64_t Closing = ~std::uint64_t{0};

// Waits until `value` no longer holds `old`: spinning for up to a tenth of a
// millisecond, then asleep.
template <class T>
T waitWhile(const std::atomic<T>& value, T old) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(100);
    for (int spins = 0;; ++spins) {
        const T now = value.load(std::memory_order_acquire);
        if (now != old) return now;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
        if (spins % 64 == 63 && std::chrono::steady_clock::now() > until) break;
    }
    for (;;) {
        value.wait(old, std::memory_order_acquire);
        const T now = value.load(std::memory_order_acquire);
        if (now != old) return now;
    }
}

}  // namespace

BandTeam::BandTeam(int bands) : bands_(bands < 1 ? 1 : bands) {
    threads_.reserve(static_cast<std::size_t>(bands_ - 1));
    for (int band = 1; band < bands_; ++band) {
        try {
            threads_.emplace_back([this, band] { serve(band); });
        } catch (const std::system_error& failure) {
            // The threads that did start end before the team is given up.
            close();
            throw std::system_error(failure.code(), "cannot start thread " + std::to_string(band + 1) + " of the " +
                                                        std::to_string(bands_) + " that share the point's lattice");
        }
    }
}

BandTeam::~BandTeam() { close(); }

void BandTeam::close() {
    round_.store(Closing, std::memory_order_release);
    round_.notify_all();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
}

void BandTeam::run(const std::function<void(int band)>& work) {
    work_ = &work;
    running_.store(bands_ - 1, std::memory_order_relaxed);
    // The release publishes work_ and running_ to the team's threads.
    round_.fetch_add(1, std::memory_order_release);
    round_.notify_all();
    work(0);
    // The job is reached through a pointer to the caller's function, so run must not return while
    // a thread may still be using it.
    for (int left = running_.load(std::memory_order_acquire); left != 0;) left = waitWhile(running_, left);
    work_ = nullptr;
}

void BandTeam::meet() {
    // Read before arriving: afterwards the last band might already have raised it, and this one
    // would wait for a meeting that never comes.
    const std::uint64_t meeting = meetings_.load(std::memory_order_acquire);
    if (arrived_.fetch_add(1, std::memory_order_acq_rel) == bands_ - 1) {
        // Reset before the release, so that a band going straight on to its next meeting counts
        // from 0.
        arrived_.store(0, std::memory_order_relaxed);
        meetings_.fetch_add(1, std::memory_order_release);
        meetings_.notify_all();
        return;
    }
    waitWhile(meetings_, meeting);
}

void BandTeam::serve(int band) {
    std::uint64_t done = 0;
    for (;;) {
        // No round can be missed, as run waits for every thread; one that starts late finds round_
        // already changed.
        done = waitWhile(round_, done);
        if (done == Closing) return;
        (*work_)(band);
        if (running_.fetch_sub(1, std::memory_order_acq_rel) == 1) running_.notify_one();
    }
}

}  // namespace ising::batch::kernels
