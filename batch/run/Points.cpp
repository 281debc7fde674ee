#include "batch/run/Points.h"

#include "core/NumberFormat.h"
#include "core/TextConversions.h"

namespace ising::batch::run {

std::string pointName(const PointParameters& point) {
    return "temperature " + point.temperatureText + ", field " + point.fieldText;
}

std::pair<std::string, double> ValueSteps::at(std::size_t k) const {
    std::string text = plainRealFormat(from_ + static_cast<double>(k) * step_);
    const double number = realFromText(text);
    return {std::move(text), number};
}

PointParameters PointGrid::operator[](std::size_t index) const {
    auto [temperatureText, temperature] = temperatures_.at(index / fields_.size());
    auto [fieldText, field] = fields_.at(index % fields_.size());
    return {std::move(temperatureText), std::move(fieldText), temperature, field};
}

}  // namespace ising::batch::run
