#pragma once
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>

namespace ising::batch::run {

// A one-line progress bar (points done, estimated time left) on a stream that is a
// terminal. Not thread-safe: the caller serialises update().
class ProgressBar {
public:
    // `done` points are done before the bar starts (those an interrupted run left).
    ProgressBar(std::FILE* stream, std::size_t total, std::size_t done = 0);
    void update(std::size_t done);
    // Clears the line.
    void finish();

    // The line for `done` of `total` points after `elapsedSeconds`, in which the
    // points after the first `start` were done, e.g.
    // "[#####---------------]  5/20 points, about 1:03 left".
    static std::string line(std::size_t done, std::size_t total, double elapsedSeconds, std::size_t start = 0);

private:
    std::FILE* stream_;
    std::size_t total_;
    std::size_t start_;
    std::chrono::steady_clock::time_point began_;
    std::size_t lastLength_ = 0;
};

}  // namespace ising::batch::run
