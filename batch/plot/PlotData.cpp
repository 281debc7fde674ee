/*
 * Turns the rows of result files into the panels of one picture. Reading appends each row's points
 * to vectors kept per lattice size and algorithm, across files, and widens the running ranges of
 * temperature and field. Once everything is read, those ranges decide which of the two becomes the
 * x axis, and the gathered points are moved into panels and sorted. That last step empties the
 * reader, so it has to follow all reading. A refused file ends the whole job by exception.
 */
#include "batch/plot/PlotData.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <istream>
#include <set>

#include "batch/files/ResultColumns.h"
#include "batch/files/ResultTable.h"
#include "core/NumberFormat.h"

namespace ising::batch::plot {

namespace {

using files::Column;

// A panel's quantity, and its column in result files; its standard error is in the
// column after it.
constexpr std::array<Column, QuantityCount> quantityColumns = {Column::Energy,         Column::AbsMagnetisation,
                                                               Column::SpecificHeat,   Column::Susceptibility,
                                                               Column::Binder,         Column::CorrelationLength};
// Also the index of the xi panel in a figure, because figure() creates the panels in the order of
// the enumerators.
constexpr std::size_t xiIndex = static_cast<std::size_t>(Quantity::XiOverSize);

// Columns a file may lack (of a version before them): their quantity is then not
// a number in its rows.
bool optional(Column column) { return column == Column::CorrelationLength; }
// The largest std::size_t, which no real column index reaches.
constexpr std::size_t Missing = static_cast<std::size_t>(-1);

// Relies on Column listing each standard error directly after its value; an enumerator inserted
// between the two would pair a quantity with the wrong column.
std::string_view errorColumnOf(Column value) {
    return files::nameOf(static_cast<Column>(static_cast<std::size_t>(value) + 1));
}

// The indices in one file of the columns a picture needs.
struct NeededColumns {
    files::IdentityColumns identity;
    std::array<std::size_t, QuantityCount> values, errors;
    std::size_t signedM, signedMError;

    explicit NeededColumns(const files::ResultReader& reader)
        : identity(reader),
          signedM(reader.column(files::nameOf(Column::Magnetisation))),
          signedMError(reader.column(files::nameOf(Column::MagnetisationError))) {
        for (std::size_t q = 0; q < QuantityCount; ++q) {
            // Lacking either the value or its error makes both Missing, so read() needs to test
            // values[q] alone.
            const bool absent = optional(quantityColumns[q]) && (!reader.has(files::nameOf(quantityColumns[q])) ||
                                                                 !reader.has(errorColumnOf(quantityColumns[q])));
            values[q] = absent ? Missing : reader.column(files::nameOf(quantityColumns[q]));
            errors[q] = absent ? Missing : reader.column(errorColumnOf(quantityColumns[q]));
        }
    }
};

std::string range(double low, double high) { return "from " + plainRealFormat(low) + " to " + plainRealFormat(high); }

}  // namespace

void FigureReader::read(std::istream& in, const std::string& name) {
    try {
        files::ResultReader reader(in);
        const NeededColumns columns(reader);
        // Moves to the first row, which is why the loop below tests for a next row only at its
        // end.
        if (!reader.next()) throw files::ResultFileError("the file holds no results, only a header");
        // Rows of one series mostly follow each other: the last one found is tried first.
        Gathered* gathered = nullptr;
        SeriesKey key;
        do {
            const files::RowIdentity row = columns.identity.of(reader);
            // One lattice a figure: the exact results drawn beside it are its own.
            if (any_ && row.lattice != lattice_)
                throw files::ResultFileError("rows of the " + std::string(lattice::latticeName(lattice_)) + " and the " +
                                             std::string(lattice::latticeName(row.lattice)) +
                                             " lattice: plot one lattice at a time");
            lattice_ = row.lattice;
            // The pointer stays valid while other series are added, since std::map does not move
            // its elements. It starts null for each file, so the first row always looks its series
            // up.
            if (!gathered || row.size != key.size || row.algorithm != key.algorithm) {
                key = {row.size, std::string(row.algorithm)};
                gathered = &series_[key];
            }
            const double temperature = row.temperature, field = row.field;
            for (std::size_t q = 0; q < QuantityCount; ++q) {
                // A quantity the file lacks still gets a marker, with NaN values, so that entry k
                // of every markers vector, of signedM and of fields comes from the same row.
                Marker marker{temperature, std::nan(""), std::nan("")};
                if (columns.values[q] != Missing)
                    marker = {temperature, reader.number(columns.values[q]), reader.number(columns.errors[q])};
                // xi / L, of the column xi.
                if (q == xiIndex) {
                    // For example, xi = 16 with error 0.8 at L = 64 becomes 0.25 with error
                    // 0.0125; NaN stays NaN.
                    marker.y /= row.size;
                    marker.error /= row.size;
                }
                gathered->markers[q].push_back(marker);
            }
            gathered->signedM.push_back({temperature, reader.number(columns.signedM), reader.number(columns.signedMError)});
            gathered->fields.push_back(field);
            // The first row sets all four bounds; starting from their initial 0 would make
            // temperatures 2.0 to 2.5 look like 0 to 2.5.
            if (!any_) {
                lowestTemperature_ = highestTemperature_ = temperature;
                lowestField_ = highestField_ = field;
                any_ = true;
            }
            lowestTemperature_ = std::min(lowestTemperature_, temperature);
            highestTemperature_ = std::max(highestTemperature_, temperature);
            lowestField_ = std::min(lowestField_, field);
            highestField_ = std::max(highestField_, field);
        } while (reader.next());
    } catch (const files::ResultFileError& failure) {
        // Adds the file's name to the message. Rows gathered before the failure stay in the
        // reader.
        throw files::ResultFileError("'" + name + "': " + failure.what());
    }
}

// Callable only on an rvalue, as it moves the points out. Both refusals come before anything is
// moved.
Figure FigureReader::figure() && {
    if (!any_) throw files::ResultFileError("no result files");
    // The comparison is exact: temperatures that differ only in the last digit count as varying.
    const bool temperaturesVary = lowestTemperature_ != highestTemperature_;
    const bool fieldsVary = lowestField_ != highestField_;
    if (temperaturesVary && fieldsVary)
        throw files::ResultFileError(
            "the points vary in both the temperature (" + range(lowestTemperature_, highestTemperature_) +
            ") and the field (" + range(lowestField_, highestField_) +
            "): a panel draws either several temperatures at one field or several fields at one temperature");
    Figure figure;
    figure.lattice = lattice_;
    figure.againstField = fieldsVary;
    // When neither varies, as with a single point, the figure is drawn against the temperature and
    // the field is the fixed value.
    figure.fixed = figure.againstField ? lowestTemperature_ : lowestField_;

    std::set<std::int32_t> sizes;
    std::map<std::string, int> seriesOfAlgorithm;
    for (const auto& [key, gathered] : series_) {
        sizes.insert(key.size);
        // Counts series, not rows: an algorithm run at three sizes counts 3, however many points
        // it has.
        ++seriesOfAlgorithm[key.algorithm];
    }
    figure.sizes.assign(sizes.begin(), sizes.end());
    for (const auto& [algorithm, count] : seriesOfAlgorithm) figure.algorithms.push_back(algorithm);
    // Algorithms with equal counts keep the map's alphabetical order, because the sort is stable.
    std::stable_sort(figure.algorithms.begin(), figure.algorithms.end(),
                     [&](const std::string& a, const std::string& b) {
                         return seriesOfAlgorithm[a] > seriesOfAlgorithm[b];
                     });

    for (std::size_t q = 0; q < QuantityCount; ++q) figure.panels.push_back({static_cast<Quantity>(q), {}});
    // Panel 1 is the place of AbsMagnetisation; the loop below fills it from signedM under the
    // same condition.
    if (figure.againstField) figure.panels[1].quantity = Quantity::Magnetisation;
    for (auto& [key, gathered] : series_) {
        std::string label = "L = " + std::to_string(key.size);
        if (figure.algorithms.size() > 1) label += ", " + key.algorithm;
        for (std::size_t q = 0; q < QuantityCount; ++q) {
            std::vector<Marker> markers =
                std::move(figure.againstField && q == 1 ? gathered.signedM : gathered.markers[q]);
            // Must come before the sort and the removal below, while marker k still belongs to row
            // k.
            if (figure.againstField)
                for (std::size_t k = 0; k < markers.size(); ++k) markers[k].x = gathered.fields[k];
            const auto byX = [](const Marker& a, const Marker& b) { return a.x < b.x; };
            if (!std::is_sorted(markers.begin(), markers.end(), byX))
                std::stable_sort(markers.begin(), markers.end(), byX);
            // The rows without xi (of an older version) have no point of it.
            if (q == xiIndex) std::erase_if(markers, [](const Marker& m) { return !std::isfinite(m.y); });
            // Pushed even when no markers are left, so that every panel lists the same series in
            // the same order.
            figure.panels[q].series.push_back({key, label, std::move(markers)});
        }
        gathered.fields = {};
    }
    series_.clear();
    any_ = false;
    // No xi in any row: no panel of it.
    const Panel& xi = figure.panels[xiIndex];
    // One finite xi in any series keeps the panel. It is the last one, so removing it shifts no
    // other panel's index.
    if (std::ranges::all_of(xi.series, [](const Series& series) { return series.markers.empty(); }))
        figure.panels.erase(figure.panels.begin() + std::ptrdiff_t(xiIndex));
    return figure;
}

Figure figureOfFiles(const std::vector<std::string>& paths) {
    FigureReader reader;
    for (const std::string& path : paths) {
        std::ifstream in = files::openResultFile(path);
        reader.read(in, path);
    }
    // With no paths, this throws the error for nothing read.
    return std::move(reader).figure();
}

}  // namespace ising::batch::plot
