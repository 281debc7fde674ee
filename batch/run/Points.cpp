/*
 * Turns a flat point index into a size, a temperature and a field, computing the values on demand.
 * PointGrid splits the index, ValueList finds the item that holds a value, and ValueSteps produces
 * the number with its text. A window first becomes plain steps for the lattice size asked for.
 */
#include "batch/run/Points.h"

#include <algorithm>
#include <cmath>

#include "core/NumberFormat.h"
#include "core/TextConversions.h"

namespace ising::batch::run {

std::string pointName(std::size_t index, const PointParameters& point) {
    return "point " + std::to_string(index) + " (size " + std::to_string(point.size) + ", temperature " +
           point.temperatureText + ", field " + point.fieldText + ")";
}

std::pair<std::string, double> ValueSteps::at(std::size_t k) const {
    std::string text = plainRealFormat(from_ + static_cast<double>(k) * step_);
    const double number = realFromText(text);
    return {std::move(text), number};
}

ValueSteps SizeWindow::stepsFor(std::int32_t size) const {
    if (count < 2) return {centre, 0.0, 1};
    // 1/L exactly as it always was; other exponents through pow.
    const double reach = exponent == 1.0 ? half / static_cast<double>(size)
                                         : half / std::pow(static_cast<double>(size), exponent);
    // Centre 2, half 1, exponent 1, size 10 and count 5 give a reach of 0.1: from 1.9 in steps of
    // 0.05 to 2.1.
    return {centre - reach, 2.0 * reach / static_cast<double>(count - 1), count};
}

void ValueList::add(ValueSteps steps) {
    count_ += steps.size();
    items_.push_back({std::move(steps), false, {}, count_});
}

void ValueList::add(SizeWindow window) {
    count_ += window.count;
    relative_ = true;
    items_.push_back({{}, true, window, count_});
}

std::vector<std::size_t> ValueList::itemEnds() const {
    std::vector<std::size_t> ends;
    std::size_t first = 0;
    for (const Item& item : items_) {
        // An item without values is left out; one with a single value gives its index twice.
        if (item.end > first) ends.insert(ends.end(), {first, item.end - 1});
        first = item.end;
    }
    return ends;
}

std::pair<std::string, double> ValueList::at(std::size_t k, std::int32_t size) const {
    // The ends never decrease, so this finds the first item ending beyond k; k must be below
    // size(). With ends 3 and 5, k = 3 is value 0 of the second item.
    const auto item = std::upper_bound(items_.begin(), items_.end(), k,
                                       [](std::size_t index, const Item& i) { return index < i.end; });
    const std::size_t first = item == items_.begin() ? 0 : (item - 1)->end;
    const ValueSteps steps = item->relative ? item->window.stepsFor(size) : item->steps;
    return steps.at(k - first);
}

PointParameters PointGrid::operator[](std::size_t index) const {
    // With 2 temperatures and 3 fields, index 10 gives size 1, temperature 1 and field 1, counted
    // from 0.
    const std::size_t perSize = temperatures_.size() * fields_.size();
    const std::int32_t size = sizes_[index / perSize];
    const std::size_t rest = index % perSize;
    auto [temperatureText, temperature] = temperatures_.at(rest / fields_.size(), size);
    auto [fieldText, field] = fields_.at(rest % fields_.size(), size);
    return {std::move(temperatureText), std::move(fieldText), temperature, field, size};
}

}  // namespace ising::batch::run
