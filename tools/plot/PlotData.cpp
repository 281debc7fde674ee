/*
 * Combines the rows of several result tables into one figure with a panel per quantity and a
 * series per lattice size. The rows are first read and checked table by table, then the distinct
 * temperatures and fields decide which of the two is the horizontal axis, and last the rows are
 * grouped by size and sorted along that axis. Input that cannot be drawn ends in a
 * ResultFileError.
 */
#include "tools/plot/PlotData.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "core/NumberFormat.h"

namespace ising::plot {

namespace {

struct QuantityColumns {
    Quantity quantity;
    const char* value;
    const char* error;
};

// The order here is the order of the panels and the index q of Row::values and Row::errors. A
// further entry also makes its two columns required in every file.
constexpr QuantityColumns quantityColumns[] = {
    {Quantity::Energy, "e", "e_err"},
    {Quantity::AbsMagnetisation, "abs_m", "abs_m_err"},
    {Quantity::SpecificHeat, "c", "c_err"},
    {Quantity::Susceptibility, "chi", "chi_err"},
    {Quantity::Binder, "binder", "binder_err"},
};

struct Row {
    double temperature, field;
    std::int32_t size;
    double values[std::size(quantityColumns)], errors[std::size(quantityColumns)];
};

// The set must not be empty. It is sorted, so its first and last elements are the smallest and the
// largest value.
std::string range(const std::set<double>& values) {
    return "from " + plainRealFormat(*values.begin()) + " to " + plainRealFormat(*values.rbegin());
}

}  // namespace

const std::vector<std::string>& requiredColumns() {
    // Built on the first call and kept, so the returned reference stays valid.
    static const std::vector<std::string> columns = [] {
        std::vector<std::string> names = {"temperature", "field", "size"};
        for (const auto& q : quantityColumns) names.insert(names.end(), {q.value, q.error});
        return names;
    }();
    return columns;
}

Figure figureOf(const std::vector<NamedTable>& tables) {
    std::vector<Row> rows;
    for (const NamedTable& named : tables) {
        const batch::ResultTable& table = named.table;
        try {
            for (const std::string& column : requiredColumns())
                if (!table.has(column)) throw batch::ResultFileError("the column '" + column + "' is missing");
            if (table.rows() == 0) throw batch::ResultFileError("the file holds no results, only a header");
            for (std::size_t r = 0; r < table.rows(); ++r) {
                Row row{};
                row.temperature = table.number(r, "temperature");
                row.field = table.number(r, "field");
                const double size = table.number(r, "size");
                // Written as a negation so that NaN is refused too. The upper bound keeps the cast
                // below within 32 bits, and the floor test refuses a size such as 16.5.
                if (!(size >= 1.0 && size <= 1e9 && size == std::floor(size)))
                    throw batch::ResultFileError("the size '" + table.text(r, "size") + "' is not a lattice size");
                row.size = static_cast<std::int32_t>(size);
                for (std::size_t q = 0; q < std::size(quantityColumns); ++q) {
                    row.values[q] = table.number(r, quantityColumns[q].value);
                    row.errors[q] = table.number(r, quantityColumns[q].error);
                }
                rows.push_back(row);
            }
        } catch (const batch::ResultFileError& failure) {
            throw batch::ResultFileError("'" + named.name + "': " + failure.what());
        }
    }
    // Reached without rows only when `tables` is empty, as a table without rows has thrown above.
    if (rows.empty()) throw batch::ResultFileError("no result files");

    std::set<double> temperatures, fields;
    for (const Row& row : rows) {
        temperatures.insert(row.temperature);
        fields.insert(row.field);
    }
    Figure figure;
    if (fields.size() > 1 && temperatures.size() > 1)
        throw batch::ResultFileError(
            "the points vary in both the temperature (" + range(temperatures) + ") and the field (" + range(fields) +
            "): a panel draws either several temperatures at one field or several fields at one temperature");
    // A single point has one temperature and one field and is drawn against the temperature. With
    // fields 0 and 0.1 at temperature 2.2, the axis is the field and `fixed` is 2.2.
    figure.againstField = fields.size() > 1;
    figure.fixed = figure.againstField ? *temperatures.begin() : *fields.begin();

    // Holds pointers into `rows`, which must not grow from here on. The map puts the series in
    // order of rising size.
    std::map<std::int32_t, std::vector<const Row*>> bySize;
    for (const Row& row : rows) bySize[row.size].push_back(&row);
    for (std::size_t q = 0; q < std::size(quantityColumns); ++q) {
        Panel panel{quantityColumns[q].quantity, {}};
        for (const auto& [size, sized] : bySize) {
            Series series{size, {}};
            for (const Row* row : sized)
                series.markers.push_back(
                    {figure.againstField ? row->field : row->temperature, row->values[q], row->errors[q]});
            // Files may hold pieces of a range in any order. Points with equal x keep the order in
            // which they were read.
            std::stable_sort(series.markers.begin(), series.markers.end(),
                             [](const Marker& a, const Marker& b) { return a.x < b.x; });
            panel.series.push_back(std::move(series));
        }
        figure.panels.push_back(std::move(panel));
    }
    return figure;
}

}  // namespace ising::plot
