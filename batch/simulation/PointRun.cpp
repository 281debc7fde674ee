#include "batch/simulation/PointRun.h"

#include "batch/files/Checkpoint.h"
#include "batch/simulation/PointLoop.h"
#include "core/RandomStream.h"

namespace ising::batch::simulation {

using analysis::PointSummary;
using detail::Kind;
using detail::RunningHead;
using files::CheckpointReader;
using files::CheckpointWriter;

std::uint64_t pointSeed(std::uint64_t runSeed, std::size_t index) {
    return splitMix64Of(splitMix64Of(runSeed) ^ splitMix64Of(0xA5A5A5A5u + static_cast<std::uint64_t>(index)));
}

std::optional<files::SeriesStore::Recorder::Position> seriesPositionOf(const std::string& body,
                                                                      const std::string& name) {
    CheckpointReader reader(body, name);
    if (reader.get<Kind>() != Kind::Running) return std::nullopt;
    RunningHead head;
    head.keep(reader);
    if (head.hasSeries == 0) return std::nullopt;
    return head.series;
}

std::string finishedCheckpoint(const PointSummary& summary) {
    CheckpointWriter writer;
    writer.value(Kind::Finished);
    writer.value(summary);
    return writer.bytes();
}

std::optional<PointSummary> finishedSummary(const std::string& body, const std::string& name) {
    CheckpointReader reader(body, name);
    const Kind kind = reader.get<Kind>();
    if (kind == Kind::Running) return std::nullopt;
    if (kind != Kind::Finished) throw reader.damaged("of no kind this program writes");
    const auto summary = reader.get<PointSummary>();
    reader.finish();
    return summary;
}

PointSummary runPoint(const RunSettings& settings, const PointParameters& point, std::uint64_t seed, int threads,
                      const PointExtras& extras) {
    return algorithmRow(settings.algorithm).run(settings, point, seed, threads, extras);
}

}  // namespace ising::batch::simulation
