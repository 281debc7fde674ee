/*
 * Draws a progress line and redraws it in place, each update() starting with a carriage return and
 * keeping the length of its text so that the next update() or finish() can blank it out.
 */
#include "batch/run/Progress.h"

#include <cmath>

namespace ising::batch::run {

ProgressBar::ProgressBar(std::FILE* stream, std::size_t total, std::size_t done)
    : stream_(stream), total_(total), start_(done), began_(std::chrono::steady_clock::now()) {
    update(done);
}

std::string ProgressBar::line(std::size_t done, std::size_t total, double elapsedSeconds, std::size_t start) {
    constexpr std::size_t width = 20;
    // A run of no points shows a full bar. done must not exceed total, or width - filled would
    // wrap around.
    const std::size_t filled = total ? done * width / total : width;
    std::string text = "[";
    text.append(filled, '#').append(width - filled, '-').append("] ");
    text.append(std::to_string(done)).append("/").append(std::to_string(total)).append(" points");
    // The rate rests on the points done since the bar began, so there must be at least one. From
    // start 0, 5 of 20 points in 21 s leave 21 / 5 * 15 = 63 s, shown as 1:03.
    if (done > start && done < total) {
        const auto left = static_cast<long long>(std::llround(elapsedSeconds / static_cast<double>(done - start) *
                                                              static_cast<double>(total - done)));
        const auto seconds = std::to_string(left % 60);
        text += ", about " + std::to_string(left / 60) + ":" + (seconds.size() < 2 ? "0" : "") + seconds + " left";
    }
    return text;
}

void ProgressBar::update(std::size_t done) {
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - began_).count();
    const std::string text = line(done, total_, elapsed, start_);
    // A carriage return erases nothing, so spaces must cover the tail of a longer previous line.
    const std::size_t pad = lastLength_ > text.size() ? lastLength_ - text.size() : 0;
    std::fprintf(stream_, "\r%s%s", text.c_str(), std::string(pad, ' ').c_str());
    std::fflush(stream_);
    lastLength_ = text.size();
}

void ProgressBar::finish() {
    std::fprintf(stream_, "\r%s\r", std::string(lastLength_, ' ').c_str());
    std::fflush(stream_);
}

}  // namespace ising::batch::run
