#pragma once
// The points of a run: every (T, H) of the command line, made when asked for, and
// the share of them that a shard runs.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace ising::batch::run {

// One (T, H) point of a run. The texts are what initialise reads; the values are
// what those texts read back as, so the two never disagree.
struct PointParameters {
    std::string temperatureText;
    std::string fieldText;
    double temperature = 0.0;
    double field = 0.0;
};

// "temperature T, field H", as messages name a point.
std::string pointName(const PointParameters& point);

// The temperatures or the fields of a run: `count` values from `from` in steps of
// `step`, each written with 15 significant digits and read back.
class ValueSteps {
public:
    ValueSteps() = default;
    ValueSteps(double from, double step, std::size_t count) : from_(from), step_(step), count_(count) {}
    std::size_t size() const { return count_; }
    // Value k as its text and what the text reads back as. Throws ising::Failure
    // when the rounded text lies beyond the range of a double.
    std::pair<std::string, double> at(std::size_t k) const;

private:
    double from_ = 1.0;
    double step_ = 0.0;
    std::size_t count_ = 1;
};

// Every (T, H) point of a run, temperatures varying slowest. Points are made when
// asked for, so that a run of a million points holds none of them in memory.
class PointGrid {
public:
    PointGrid() = default;
    PointGrid(ValueSteps temperatures, ValueSteps fields)
        : temperatures_(std::move(temperatures)), fields_(std::move(fields)) {}
    std::size_t size() const { return temperatures_.size() * fields_.size(); }
    PointParameters operator[](std::size_t index) const;

private:
    ValueSteps temperatures_;
    ValueSteps fields_;
};

// --shard K/M: the points whose index i has i mod M = K.
struct Shard {
    std::uint32_t index = 0;  // K
    std::uint32_t count = 1;  // M
    // How many of a run's `points` points belong to the shard; its j-th point has
    // the index K + j * M.
    std::size_t pointsOf(std::size_t points) const {
        return points > index ? (points - index - 1) / count + 1 : 0;
    }
    // "K/M".
    std::string text() const { return std::to_string(index) + "/" + std::to_string(count); }
};

}  // namespace ising::batch::run
