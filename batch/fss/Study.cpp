#include "batch/fss/Study.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include "core/NumberFormat.h"

namespace ising::batch::fss {

namespace {

std::string pointName(const std::string& file, const SeriesPoint& point) {
    return "'" + file + "', point " + std::to_string(point.index) + " (L = " + std::to_string(point.size) +
           ", T = " + formatGeneral(point.temperature, 6) + ")";
}

// The settings of every point, checked; the parts for the jackknife.
std::int32_t checkPoints(const std::vector<std::string>& files, std::int32_t minSize, const SeriesReader& reader) {
    using Identity = std::tuple<std::int32_t, double, std::uint64_t, std::int64_t, std::int64_t, std::int32_t>;
    std::map<Identity, std::string> seen;
    std::int32_t parts = MostJackknifeParts;
    std::size_t used = 0;
    for (const std::string& file : files) {
        try {
            reader(file, [&](const SeriesPoint& point, const auto&) {
                const std::string name = pointName(file, point);
                if (point.field != 0.0)
                    throw StudyError(name + " is at H = " + formatGeneral(point.field, 6) +
                                     "; fss works on runs at H = 0");
                if (!(point.temperature > 0.0) || !std::isfinite(point.temperature))
                    throw StudyError(name + ": the temperature is not positive");
                if (point.blocks < 2)
                    throw StudyError(name + " has a single block; the errors need at least 2");
                const Identity identity{point.size, point.temperature, point.seed, point.index, point.sweeps, point.blocks};
                if (const auto [at, fresh] = seen.emplace(identity, name); !fresh)
                    throw StudyError(name + " is the same run's point as " + at->second);
                if (point.size < minSize) return;
                parts = std::min(parts, point.blocks);
                ++used;
            });
        } catch (const SeriesFileError& failure) {
            throw StudyError("'" + file + "': " + failure.what());
        }
    }
    if (used == 0) throw StudyError("no points of L >= " + std::to_string(minSize) + " in the series given");
    return parts;
}

}  // namespace

Study readStudy(const std::vector<std::string>& files, std::int32_t minSize, const SeriesReader& reader) {
    Study study;
    study.parts = checkPoints(files, minSize, reader);
    std::map<std::int32_t, std::vector<analysis::PointHistograms>> bySize;
    for (const std::string& file : files) {
        try {
            reader(file, [&](const SeriesPoint& point, const std::function<void(const SeriesChunk&)>& read) {
                if (point.size < minSize) return;
                analysis::SeriesHistogrammer histogrammer(point.size, point.sweeps, point.blocks, study.parts);
                try {
                    read([&](std::span<const std::int64_t> bonds, std::span<const std::int64_t> magnetisations) {
                        histogrammer.add(bonds, magnetisations);
                    });
                    bySize[point.size].push_back({point.size, point.temperature, histogrammer.finish()});
                } catch (const std::invalid_argument& failure) {
                    throw StudyError(pointName(file, point) + ": " + failure.what());
                }
                ++study.points;
                study.sweeps += point.sweeps * point.blocks;
            });
        } catch (const SeriesFileError& failure) {
            throw StudyError("'" + file + "': " + failure.what());
        }
    }
    for (auto& [size, runs] : bySize) study.sizes.emplace_back(std::move(runs));
    return study;
}

}  // namespace ising::batch::fss
