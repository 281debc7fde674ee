#pragma once
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ising::batch::run {

// The time left in a run whose points cost different amounts. A point's cost is
// its work, in spin updates (sites × sweeps × (blocks + discard)); the rate of the
// whole run (work per second on all its threads together) is learnt from the work
// done since the run started: the finished points and the running points' own
// sweeps. Points an interrupted run had finished count neither as work done nor
// as work left. Up to `concurrent` points run at once, so a point's work goes at
// that share of the rate: the time left is never less than the largest point's
// work left at that pace (the end of a run where the largest points come last).
class TimeLeft {
public:
    // Up to this many points left, the end of the run is played forward lane by lane.
    static constexpr std::size_t ForecastLimit = 4096;

    // `costs[j]`: the work of the run's j-th point; `done` of them were done before.
    explicit TimeLeft(std::vector<double> costs, std::size_t done = 0, std::size_t concurrent = 1);

    // Point j is done.
    void finished(std::size_t j);
    // Point j has done `fraction` (0 to 1) of its work.
    void progress(std::size_t j, double fraction);

    // The share of the run's work done, those of earlier runs included (0 to 1).
    double shareDone() const;
    // Seconds left after `elapsed` seconds of this run; none before any work is
    // done here, or when nothing is left.
    std::optional<double> seconds(double elapsed) const;

private:
    std::vector<double> costs_;
    std::vector<double> fraction_;  // of each point's work, done in this run (-1: before it)
    std::vector<double> largestFrom_;  // the largest cost of the points from j on
    std::size_t reached_ = 0;          // the points before it have been heard of
    std::set<std::size_t> open_;       // of those, the ones not done
    double before_ = 0;             // work done by earlier runs
    double total_ = 0;
    double here_ = 0;               // work done in this run
    std::size_t concurrent_;
};

// A one-line progress display on standard error: points done, the share of the
// work and the time left (TimeLeft). On a terminal one line that redraws itself;
// elsewhere (a file, a pipe, a batch job's log) one line per finished point.
// Not thread-safe: the caller serialises its calls.
class ProgressBar {
public:
    ProgressBar(std::FILE* stream, bool terminal, std::vector<double> costs, std::size_t done = 0,
                std::size_t concurrent = 1);
    // Point j of the run, the point of index `index`, is done; `written` points are
    // written (on a terminal, the line is drawn again; elsewhere, a line for it).
    void finished(std::size_t j, std::size_t index, std::size_t written);
    // Point j has done `fraction` of its work; redraws a terminal's line at most
    // every `refresh` seconds.
    void progress(std::size_t j, double fraction);
    // Clears a terminal's line (what was written stays).
    void finish();
    // Draws a terminal's line again (after other text cleared it).
    void redraw();

    // The line for `done` of `total` points with `share` of the work done and
    // `secondsLeft` to go, e.g. "[#####---------------]  5/20 points, 31 %, about 1:03 left".
    static std::string line(std::size_t done, std::size_t total, double share, std::optional<double> secondsLeft);
    static constexpr double refresh = 2.0;

private:
    double elapsed() const;
    void draw();

    std::FILE* stream_;
    bool terminal_;
    TimeLeft left_;
    std::size_t total_;
    std::size_t written_;
    std::size_t lastFinished_ = 0;
    std::chrono::steady_clock::time_point began_;
    double lastDrawn_ = -1e300;
    std::size_t lastLength_ = 0;
};

}  // namespace ising::batch::run
