/*
 * Turns series files into a Study of reweightable histograms, and result files into xi/L points.
 * readStudy goes over the files twice through forEachPoint: checkPoints first settles the lattice,
 * refuses unusable points and finds the number of jackknife parts that suits every point used, and
 * the second pass streams the sweeps into histograms cut into that many parts. Both passes skip
 * points by the same conditions, so only checked points reach a histogram. readXiPoints works on
 * its own from result files and is told which lattice to expect. Failures to read a file and
 * unsuitable input leave as StudyError.
 */
#include "batch/fss/Study.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <tuple>

#include "batch/files/PosixIo.h"
#include "batch/files/ResultColumns.h"
#include "batch/files/ResultTable.h"
#include "batch/files/SeriesFile.h"
#include "batch/simulation/lattice/Cubic.h"
#include "batch/simulation/lattice/Honeycomb.h"
#include "batch/simulation/lattice/Square.h"
#include "batch/simulation/lattice/Triangular.h"
#include "core/NumberFormat.h"

namespace ising::batch::fss {

namespace {

using files::SeriesPoint;

std::string pointName(const std::string& file, const SeriesPoint& point) {
    return "'" + file + "', point " + std::to_string(point.point) + " (L = " + std::to_string(point.size) +
           ", T = " + formatGeneral(point.temperature, 6) + ")";
}

// Calls visit(reader, point) for every point of every file, in the files' order;
// a file that cannot be read is refused naming it.
void forEachPoint(const std::vector<std::string>& files,
                  const std::function<void(const std::string& file, const files::SeriesReader& reader,
                                           const SeriesPoint& point)>& visit) {
    for (const std::string& file : files) {
        try {
            // The reader lives for all points of its file, and visit runs inside this try, so a
            // read that fails in the midst of a point's sweeps is reported like a failure to open
            // the file.
            const files::SeriesReader reader(file);
            for (const std::uint64_t index : reader.points()) visit(file, reader, reader.point(index));
        } catch (const files::FileError& failure) {
            // The reader's messages name the file already.
            const std::string why = failure.what();
            throw StudyError(why.find(file) == std::string::npos ? "'" + file + "': " + why : why);
        }
    }
}

// A point that fss cannot use, or that does not hold the sweeps its settings say.
void checkPoint(const std::string& name, const SeriesPoint& point) {
    if (point.field != 0.0)
        throw StudyError(name + " is at H = " + formatGeneral(point.field, 6) + "; fss works on runs at H = 0");
    // Written as a negation so that NaN is refused too; isfinite then stops infinity. checkPoints
    // relies on this when it uses the temperature as part of a map key, where NaN would break the
    // ordering.
    if (!(point.temperature > 0.0) || !std::isfinite(point.temperature))
        throw StudyError(name + ": the temperature is not positive");
    // Beyond refusing nonsense, this guards the arithmetic below: a zero `every` would divide by
    // zero, and negative counts would turn into huge unsigned ones.
    if (point.size < 1 || point.sweeps < 1 || point.blocks < 1 || point.every < 1)
        throw StudyError(name + ": size " + std::to_string(point.size) + ", " + std::to_string(point.blocks) +
                         " blocks of " + std::to_string(point.sweeps) + " sweeps, every " +
                         std::to_string(point.every) + "th kept, is not a run's point");
    if (point.blocks < 2) throw StudyError(name + " has a single block; the errors need at least 2");
    // Thinning is counted over the whole run and not block by block: 20 blocks of 1000 sweeps with
    // every 3rd kept make 20000 / 3 = 6666, where 333 from each block would make only 6660.
    const std::uint64_t kept = static_cast<std::uint64_t>(point.sweeps) * static_cast<std::uint64_t>(point.blocks) /
                               static_cast<std::uint64_t>(point.every);
    if (point.count != kept)
        throw StudyError(name + " holds " + std::to_string(point.count) + " sweeps where its " +
                         std::to_string(point.blocks) + " blocks of " + std::to_string(point.sweeps) +
                         " sweeps, every " + std::to_string(point.every) + "th kept, make " + std::to_string(kept));
}

// 2 sin(|k| / 2) at the shortest non-zero wave vector of the point's lattice.
double waveFactorOf(const SeriesPoint& point) {
    // A zero factor also stands for points without Fourier power, see readStudy.
    if (point.size < 2) return 0.0;  // no wave vector but k = 0
    switch (point.lattice) {
        case lattice::LatticeKind::Square: return lattice::SquareLattice(point.size).waveFactor();
        case lattice::LatticeKind::Triangular: return lattice::TriangularLattice(point.size).waveFactor();
        case lattice::LatticeKind::Honeycomb: return lattice::HoneycombLattice(point.size).waveFactor();
        case lattice::LatticeKind::Cubic: return lattice::CubicLattice(point.size).waveFactor();
    }
    return 0.0;
}

// Whether a point is left out of the study as one at H != 0.
bool leftOut(const SeriesPoint& point, OtherFields otherFields) {
    return otherFields == OtherFields::LeaveOut && point.field != 0.0;
}

// The settings of every point, checked (those at H != 0 noted in `study` when they
// are left out); the parts for the jackknife.
std::int32_t checkPoints(const std::vector<std::string>& files, std::int32_t minSize, OtherFields otherFields,
                         Study& study) {
    using Identity = std::tuple<std::int32_t, double, std::uint64_t, std::uint64_t, std::int32_t, std::int32_t>;
    // Two points are the same only if all of these agree, so runs at one temperature with
    // different seeds both count. Neither the field nor `every` takes part: checkPoint has let
    // only H = 0 through by then, and the same point kept at another thinning is still the same
    // data. The mapped name lets the message point to the first occurrence.
    std::map<Identity, std::string> seen;
    std::string firstName;  // the first point used, which gives the study its lattice
    std::int32_t parts = MostJackknifeParts;
    std::size_t used = 0;
    forEachPoint(files, [&](const std::string& file, const files::SeriesReader&, const SeriesPoint& point) {
        // Returns before the lattice comparison, so a point left out neither sets the study's
        // lattice nor has to match it.
        if (leftOut(point, otherFields)) {
            study.otherFields.push_back({file, point.size, point.temperature, point.field});
            return;
        }
        const std::string name = pointName(file, point);
        // One lattice a study: its sizes, histograms and exponents are its own.
        if (firstName.empty()) {
            study.lattice = point.lattice;
            firstName = name;
        } else if (point.lattice != study.lattice) {
            throw StudyError(name + " is of the " + std::string(lattice::latticeName(point.lattice)) + " lattice, " +
                             firstName + " of the " + std::string(lattice::latticeName(study.lattice)) +
                             " lattice: fss analyses one lattice at a time");
        }
        checkPoint(name, point);
        const Identity identity{point.size, point.temperature, point.seed, point.point, point.sweeps, point.blocks};
        if (const auto [at, fresh] = seen.emplace(identity, name); !fresh)
            throw StudyError(name + " is the same run's point as " + at->second);
        // Comes after the checks, so a point below minSize must still be valid, unique and of the
        // study's lattice; it only has no say in the number of parts.
        if (point.size < minSize) {
            // Each size is noted once, at its place in ascending order: 12 goes between 8 and 16.
            if (std::ranges::find(study.belowMinSize, point.size) == study.belowMinSize.end())
                study.belowMinSize.insert(std::ranges::upper_bound(study.belowMinSize, point.size), point.size);
            return;
        }
        // All points share one number of parts, so the point that allows the fewest decides:
        // limits of 20, 20 and 8 give 8.
        parts = std::min(parts, analysis::SeriesHistogrammer::mostGroups(point.sweeps, point.blocks, point.every,
                                                                         MostJackknifeParts));
        if (parts < 2)
            throw StudyError(name + " keeps too few sweeps (every " + std::to_string(point.every) +
                             "th) for two parts of its blocks; the errors need at least 2");
        ++used;
    });
    if (used == 0 && study.otherFields.empty())
        throw StudyError("no points of L >= " + std::to_string(minSize) + " in the series given");
    return parts;
}

}  // namespace

Study readStudy(const std::vector<std::string>& files, std::int32_t minSize, OtherFields otherFields) {
    Study study;
    study.minSize = minSize;
    // Has to finish before any histogram is begun, since the last point of the last file may still
    // lower the number of parts.
    study.parts = checkPoints(files, minSize, otherFields, study);
    // The map's order by size is what makes study.sizes ascending in the end.
    std::map<std::int32_t, std::vector<analysis::PointHistograms>> bySize;
    // One set of buffers serves all points, so memory stays at one chunk of sweeps plus the
    // histograms.
    std::vector<std::int64_t> energies(files::SeriesChunk), magnetisations(files::SeriesChunk);
    std::vector<double> powers(files::SeriesChunk);
    forEachPoint(files, [&](const std::string& file, const files::SeriesReader& reader, const SeriesPoint& point) {
        if (point.size < minSize || leftOut(point, otherFields)) return;
        const bool fourier = reader.holdsFourierPower();
        // The list is searched first because this runs for every point, while a file is to be
        // named only once.
        if (!fourier && std::ranges::find(study.withoutFourierPower, file) == study.withoutFourierPower.end())
            study.withoutFourierPower.push_back(file);
        try {
            analysis::SeriesHistogrammer histogrammer(point.size, point.sweeps, point.blocks, study.parts, point.every,
                                                      point.lattice);
            for (std::uint64_t first = 0; first < point.count; first += files::SeriesChunk) {
                // The last piece is shorter when the count is no multiple of the chunk: 10 sweeps
                // in chunks of 4 are read as 4, 4 and 2. The spans below are cut to n, so that
                // values left from an earlier piece are not counted again.
                const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(files::SeriesChunk, point.count - first));
                // Without Fourier power the reader gets a null pointer and the histogrammer an
                // empty span, so stale contents of `powers` are never used.
                reader.read(point.point, first, n, energies.data(), magnetisations.data(), fourier ? powers.data() : nullptr);
                histogrammer.add(std::span(energies).first(n), std::span(magnetisations).first(n),
                                 fourier ? std::span<const double>(powers).first(n) : std::span<const double>());
            }
            // Runs of one size gather here whatever their file or temperature, to be combined once
            // all files are read.
            bySize[point.size].push_back({point.size, point.temperature, histogrammer.finish(),
                                          fourier ? waveFactorOf(point) : 0.0, point.lattice});
        } catch (const std::invalid_argument& failure) {
            throw StudyError(pointName(file, point) + ": " + failure.what());
        }
        ++study.points;
        study.sweeps += static_cast<std::int64_t>(point.count);
    });
    // Each size's runs become one combination; bySize is not used afterwards, so they can be moved
    // out.
    for (auto& [size, runs] : bySize) study.sizes.emplace_back(std::move(runs));
    return study;
}

XiPoints readXiPoints(const std::vector<std::string>& files, std::int32_t minSize, lattice::LatticeKind lattice) {
    using files::Column, files::nameOf;
    XiPoints points;
    for (const std::string& file : files) {
        try {
            // A failure to open goes to the outer handler with its message as it is; the inner one
            // puts the file's name before whatever goes wrong while reading.
            std::ifstream in = files::openResultFile(file);
            try {
                files::ResultReader reader(in);
                if (!reader.has(nameOf(Column::CorrelationLength)) ||
                    !reader.has(nameOf(Column::CorrelationLengthError)))
                    throw files::ResultFileError("no columns xi and xi_err (a run of an older version); leave it "
                                                 "out, or run the study again");
                const files::IdentityColumns identity(reader);
                const std::size_t xi = reader.column(nameOf(Column::CorrelationLength)),
                                  xiError = reader.column(nameOf(Column::CorrelationLengthError));
                while (reader.next()) {
                    const files::RowIdentity row = identity.of(reader);
                    // Tested before the filter on field and size, so a row of another lattice is
                    // refused even if it would have been skipped.
                    if (row.lattice != lattice)
                        throw files::ResultFileError(
                            "a row of the " + std::string(lattice::latticeName(row.lattice)) + " lattice (L = " +
                            std::to_string(row.size) + ", T = " + formatGeneral(row.temperature, 6) +
                            ") where the series are of the " + std::string(lattice::latticeName(lattice)) +
                            " one: fss analyses one lattice at a time");
                    if (row.field != 0.0 || row.size < minSize) continue;
                    const double l = row.size;
                    // Value and error are both divided by L: at L = 16, xi = 14.5 with error 0.3
                    // becomes 0.90625 with error 0.01875.
                    points[row.size].push_back({row.temperature, reader.number(xi) / l, reader.number(xiError) / l});
                }
            } catch (const files::ResultFileError& failure) {
                throw files::ResultFileError("'" + file + "': " + failure.what());
            }
        } catch (const files::ResultFileError& failure) {
            throw StudyError(failure.what());
        }
    }
    // Rows were appended in the order of files and lines, so several files may interleave in
    // temperature. Rows at equal temperature are all kept.
    for (auto& [size, list] : points) std::ranges::sort(list, {}, &CurvePoint::temperature);
    return points;
}

}  // namespace ising::batch::fss
