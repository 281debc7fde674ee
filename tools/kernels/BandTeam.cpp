/*
 * Keeps a team of threads waiting between rounds of work. run() publishes the work and a new round
 * number under the mutex, does band 0 itself and waits until the other bands have counted
 * `running_` down to zero.
 */
#include "tools/kernels/BandTeam.h"

namespace ising::batch {

BandTeam::BandTeam(int bands) : bands_(bands < 1 ? 1 : bands), meeting_(bands_) {
    threads_.reserve(static_cast<std::size_t>(bands_ - 1));
    for (int band = 1; band < bands_; ++band) threads_.emplace_back([this, band] { serve(band); });
}

BandTeam::~BandTeam() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    started_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void BandTeam::run(const std::function<void(int band)>& work) {
    {
        std::lock_guard lock(mutex_);
        work_ = &work;
        running_ = bands_ - 1;
        ++round_;
    }
    started_.notify_all();
    work(0);
    std::unique_lock lock(mutex_);
    // `work_` points at the caller's function, so run() may not return while a band still uses it.
    // With one band the count is already zero.
    finished_.wait(lock, [&] { return running_ == 0; });
    work_ = nullptr;
}

void BandTeam::serve(int band) {
    std::uint64_t done = 0;
    for (;;) {
        const std::function<void(int)>* work = nullptr;
        {
            std::unique_lock lock(mutex_);
            // Comparing round numbers lets a thread that reaches this wait after the notification
            // still see the new round.
            started_.wait(lock, [&] { return closing_ || round_ != done; });
            if (closing_) return;
            done = round_;
            work = work_;
        }
        (*work)(band);
        std::lock_guard lock(mutex_);
        if (--running_ == 0) finished_.notify_one();
    }
}

}  // namespace ising::batch
