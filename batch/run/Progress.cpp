/*
 * Estimates how long a run of points with unequal costs still takes and shows it on a stream.
 * TimeLeft keeps the cost of points done at the start apart from the cost worked off since,
 * because only the latter tells the pace. ProgressBar passes each report on to it and then draws:
 * on a terminal one line rewritten in place, elsewhere a new line for each finished point.
 */
#include "batch/run/Progress.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <queue>

namespace ising::batch::run {

TimeLeft::TimeLeft(std::vector<double> costs, std::size_t done, std::size_t concurrent)
    : costs_(std::move(costs)), fraction_(costs_.size(), 0.0), concurrent_(std::max<std::size_t>(concurrent, 1)) {
    total_ = std::accumulate(costs_.begin(), costs_.end(), 0.0);
    reached_ = std::min(done, costs_.size());
    for (std::size_t j = 0; j < reached_; ++j) {
        before_ += costs_[j];
        // A negative fraction marks a point done at the start, so that later reports on it are
        // ignored.
        fraction_[j] = -1;
    }
    largestFrom_.assign(costs_.size() + 1, 0.0);
    // The largest cost from j to the end; the extra last entry of 0 serves when every point has
    // started.
    for (std::size_t j = costs_.size(); j-- > 0;) largestFrom_[j] = std::max(largestFrom_[j + 1], costs_[j]);
}

void TimeLeft::finished(std::size_t j) { progress(j, 1.0); }

void TimeLeft::progress(std::size_t j, double fraction) {
    if (j >= costs_.size() || fraction_[j] < 0) return;
    // Points start in order: those before j have started too.
    for (; reached_ <= j; ++reached_) open_.insert(reached_);
    // A report lower than the last one changes nothing, so the work done never shrinks.
    fraction = std::clamp(fraction, fraction_[j], 1.0);
    if (fraction >= 1.0) open_.erase(j);
    // Only the increase counts: a point of cost 8 going from 0.25 to 0.5 adds 2.
    here_ += (fraction - fraction_[j]) * costs_[j];
    fraction_[j] = fraction;
}

double TimeLeft::shareDone() const { return total_ > 0 ? std::min(1.0, (before_ + here_) / total_) : 1.0; }

std::optional<double> TimeLeft::seconds(double elapsed) const {
    const double left = total_ - before_ - here_;
    // Without work done here there is no pace to go by, and a tiny remainder is only rounding.
    if (here_ <= 0 || elapsed <= 0 || left <= total_ * 1e-12) return std::nullopt;
    const double perSecond = here_ / elapsed;
    const std::size_t lanes = std::min(concurrent_, costs_.size());
    // Points not yet started plus those started but unfinished.
    const std::size_t waiting = costs_.size() - reached_ + open_.size();
    if (waiting > ForecastLimit) {
        // So many points that the run's end hardly matters: the work at the run's
        // pace, or the largest point's at one lane's.
        double largest = largestFrom_[reached_];
        for (const std::size_t j : open_) largest = std::max(largest, (1 - fraction_[j]) * costs_[j]);
        // One lane has 1/lanes of the pace. With 12 left, a largest point of 5, 4 lanes and 2 per
        // second, the largest point decides: 20 / 2 = 10 seconds.
        return std::max(left, largest * static_cast<double>(lanes)) / perSecond;
    }
    // The rest of the run played forward: the running points go on in their lanes,
    // each waiting point starts in order in the first lane that is free, every lane
    // at its share of the run's pace.
    std::priority_queue<double, std::vector<double>, std::greater<>> free;
    std::vector<std::size_t> queued;
    for (const std::size_t j : open_) {
        // A point can be open without progress, merely because a later one has reported; it queues
        // ahead of the points not yet reached.
        if (fraction_[j] > 0 && free.size() < lanes)
            free.push((1 - fraction_[j]) * costs_[j]);
        else
            queued.push_back(j);
    }
    while (free.size() < lanes) free.push(0.0);
    // The top of the heap is the lane that is free first, in units of cost.
    const auto start = [&](double cost) {
        const double at = free.top();
        free.pop();
        free.push(at + cost);
    };
    for (const std::size_t j : queued) start((1 - fraction_[j]) * costs_[j]);
    for (std::size_t j = reached_; j < costs_.size(); ++j) start(costs_[j]);
    double end = 0;
    // The heap empties in ascending order, so the last value is when the last lane finishes. Costs
    // 4, 2 and 2 on two lanes end at 4, which at 1 per second in total makes 8 seconds.
    for (; !free.empty(); free.pop()) end = free.top();
    return end * static_cast<double>(lanes) / perSecond;
}

ProgressBar::ProgressBar(std::FILE* stream, bool terminal, std::vector<double> costs, std::size_t done,
                         std::size_t concurrent)
    : stream_(stream),
      terminal_(terminal),
      left_(costs, done, concurrent),
      total_(costs.size()),
      written_(done),
      began_(std::chrono::steady_clock::now()) {
    if (terminal_) draw();
}

std::string ProgressBar::line(std::size_t done, std::size_t total, double share, std::optional<double> secondsLeft) {
    constexpr std::size_t width = 20;
    // Shares are sums of differences: a whisker under a whole one is that one.
    share = std::clamp(share + 1e-9, 0.0, 1.0);
    const auto filled = static_cast<std::size_t>(share * width);
    std::string text = "[";
    text.append(filled, '#').append(width - filled, '-').append("] ");
    text.append(std::to_string(done)).append("/").append(std::to_string(total)).append(" points, ");
    text.append(std::to_string(static_cast<int>(std::floor(share * 100)))).append(" %");
    if (secondsLeft && done < total) {
        // Rounding to whole seconds before splitting keeps the parts consistent: 3725 gives
        // 1:02:05 and 65 gives 1:05.
        const auto left = static_cast<long long>(std::llround(*secondsLeft));
        const auto two = [](long long n) {
            char digits[24];
            std::snprintf(digits, sizeof digits, "%02lld", n);
            return std::string(digits);
        };
        text += ", about " + (left >= 3600 ? std::to_string(left / 3600) + ":" + two(left / 60 % 60)
                                            : std::to_string(left / 60)) +
                ":" + two(left % 60) + " left";
    }
    return text;
}

double ProgressBar::elapsed() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - began_).count();
}

void ProgressBar::draw() {
    const double now = elapsed();
    const std::string text = line(written_, total_, left_.shareDone(), left_.seconds(now));
    lastDrawn_ = now;
    if (!terminal_) {
        // Skips the bar and the space after it, so the text starts at the count of points.
        std::fprintf(stream_, "ising-batch: point %zu done: %s\n", lastFinished_, text.c_str() + text.find(']') + 2);
    } else {
        // A carriage return erases nothing, so spaces cover what a longer previous line would
        // leave behind.
        const std::size_t pad = lastLength_ > text.size() ? lastLength_ - text.size() : 0;
        std::fprintf(stream_, "\r%s%s", text.c_str(), std::string(pad, ' ').c_str());
        lastLength_ = text.size();
    }
    std::fflush(stream_);
}

void ProgressBar::finished(std::size_t j, std::size_t index, std::size_t written) {
    // j is the position in the list of costs, while index is only the number printed.
    left_.finished(j);
    written_ = written;
    lastFinished_ = index;
    draw();
}

void ProgressBar::progress(std::size_t j, double fraction) {
    left_.progress(j, fraction);
    if (terminal_ && elapsed() - lastDrawn_ >= refresh) draw();
}

void ProgressBar::redraw() {
    if (terminal_) draw();
}

void ProgressBar::finish() {
    // A length of 0 means that no line is standing, which also makes a second call do nothing.
    if (!terminal_ || lastLength_ == 0) return;
    std::fprintf(stream_, "\r%s\r", std::string(lastLength_, ' ').c_str());
    std::fflush(stream_);
    lastLength_ = 0;
}

}  // namespace ising::batch::run
