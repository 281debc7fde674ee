#pragma once
// The points of a run: every (L, T, H) of the command line, made when asked for,
// and the share of them that a shard runs.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "batch/simulation/PointSettings.h"

namespace ising::batch::run {

using simulation::PointParameters;

// "point I (size L, temperature T, field H)", as messages name the point of index I.
std::string pointName(std::size_t index, const PointParameters& point);

// The temperatures or the fields of one range: `count` values from `from` in steps
// of `step`, each written with 15 significant digits and read back.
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

// A window that narrows with the lattice size: `count` values evenly over
// centre - half / L^exponent .. centre + half / L^exponent (the centre alone for
// one value). The exponent is 1/nu: 1 in two dimensions, about 1.587 in three.
struct SizeWindow {
    double centre = 0.0;
    double half = 0.0;
    std::size_t count = 1;
    double exponent = 1.0;
    ValueSteps stepsFor(std::int32_t size) const;
};

// The temperatures or the fields of a run: a list of single values, ranges and
// windows that narrow with L, in the order given. Every item has the same number of
// values for every L, so the list has one length.
class ValueList {
public:
    ValueList() = default;
    explicit ValueList(ValueSteps steps) { add(std::move(steps)); }
    void add(ValueSteps steps);
    void add(SizeWindow window);
    std::size_t size() const { return count_; }
    bool dependsOnSize() const { return relative_; }
    // The indices of the first and the last value of every item.
    std::vector<std::size_t> itemEnds() const;
    // Value k for lattice size `size`, as ValueSteps::at.
    std::pair<std::string, double> at(std::size_t k, std::int32_t size) const;

private:
    struct Item {
        ValueSteps steps;
        bool relative = false;
        SizeWindow window;
        std::size_t end = 0;  // one past its last value's index in the list
    };
    std::vector<Item> items_;
    std::size_t count_ = 0;
    bool relative_ = false;
};

// Every (L, T, H) point of a run: sizes varying slowest, then temperatures, then
// fields. Points are made when asked for, so that a run of a million points holds
// none of them in memory.
class PointGrid {
public:
    PointGrid() : temperatures_(ValueSteps{}), fields_(ValueSteps{}) {}
    PointGrid(ValueList temperatures, ValueList fields, std::vector<std::int32_t> sizes = {30})
        : sizes_(std::move(sizes)), temperatures_(std::move(temperatures)), fields_(std::move(fields)) {}
    PointGrid(ValueSteps temperatures, ValueSteps fields, std::vector<std::int32_t> sizes = {30})
        : PointGrid(ValueList(std::move(temperatures)), ValueList(std::move(fields)), std::move(sizes)) {}
    std::size_t size() const { return sizes_.size() * temperatures_.size() * fields_.size(); }
    PointParameters operator[](std::size_t index) const;

    const std::vector<std::int32_t>& sizes() const { return sizes_; }
    const ValueList& temperatures() const { return temperatures_; }
    const ValueList& fields() const { return fields_; }

private:
    std::vector<std::int32_t> sizes_ = {30};
    ValueList temperatures_;
    ValueList fields_;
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
    // The index of the shard's j-th point.
    std::size_t pointIndex(std::size_t j) const { return index + j * count; }
    // "K/M".
    std::string text() const { return std::to_string(index) + "/" + std::to_string(count); }
};

}  // namespace ising::batch::run
