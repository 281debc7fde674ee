#include "batch/plot/PlotData.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "batch/files/ResultColumns.h"
#include "core/NumberFormat.h"

namespace ising::batch::plot {

namespace {

using files::Column;

// A panel's quantity, and its column in result files; its standard error is in the
// column after it.
struct QuantityColumns {
    Quantity quantity;
    Column value;
    std::string valueName() const { return std::string(files::nameOf(value)); }
    std::string errorName() const {
        return std::string(files::nameOf(static_cast<Column>(static_cast<std::size_t>(value) + 1)));
    }
};

constexpr QuantityColumns quantityColumns[] = {
    {Quantity::Energy, Column::Energy},
    {Quantity::AbsMagnetisation, Column::AbsMagnetisation},
    {Quantity::SpecificHeat, Column::SpecificHeat},
    {Quantity::Susceptibility, Column::Susceptibility},
    {Quantity::Binder, Column::Binder},
};

struct Row {
    double temperature, field;
    std::int32_t size;
    double values[std::size(quantityColumns)], errors[std::size(quantityColumns)];
};

std::string range(const std::set<double>& values) {
    return "from " + plainRealFormat(*values.begin()) + " to " + plainRealFormat(*values.rbegin());
}

}  // namespace

const std::vector<std::string>& requiredColumns() {
    static const std::vector<std::string> columns = [] {
        std::vector<std::string> names;
        for (const Column column : {Column::Temperature, Column::Field, Column::Size})
            names.emplace_back(files::nameOf(column));
        for (const auto& q : quantityColumns) names.insert(names.end(), {q.valueName(), q.errorName()});
        return names;
    }();
    return columns;
}

Figure figureOf(const std::vector<NamedTable>& tables) {
    std::vector<Row> rows;
    for (const NamedTable& named : tables) {
        const files::ResultTable& table = named.table;
        try {
            for (const std::string& column : requiredColumns())
                if (!table.has(column)) throw files::ResultFileError("the column '" + column + "' is missing");
            if (table.rows() == 0) throw files::ResultFileError("the file holds no results, only a header");
            for (std::size_t r = 0; r < table.rows(); ++r) {
                Row row{};
                const std::string sizeColumn(files::nameOf(Column::Size));
                row.temperature = table.number(r, std::string(files::nameOf(Column::Temperature)));
                row.field = table.number(r, std::string(files::nameOf(Column::Field)));
                const double size = table.number(r, sizeColumn);
                if (!(size >= 1.0 && size <= 1e9 && size == std::floor(size)))
                    throw files::ResultFileError("the size '" + table.text(r, sizeColumn) + "' is not a lattice size");
                row.size = static_cast<std::int32_t>(size);
                for (std::size_t q = 0; q < std::size(quantityColumns); ++q) {
                    row.values[q] = table.number(r, quantityColumns[q].valueName());
                    row.errors[q] = table.number(r, quantityColumns[q].errorName());
                }
                rows.push_back(row);
            }
        } catch (const files::ResultFileError& failure) {
            throw files::ResultFileError("'" + named.name + "': " + failure.what());
        }
    }
    if (rows.empty()) throw files::ResultFileError("no result files");

    std::set<double> temperatures, fields;
    for (const Row& row : rows) {
        temperatures.insert(row.temperature);
        fields.insert(row.field);
    }
    Figure figure;
    if (fields.size() > 1 && temperatures.size() > 1)
        throw files::ResultFileError(
            "the points vary in both the temperature (" + range(temperatures) + ") and the field (" + range(fields) +
            "): a panel draws either several temperatures at one field or several fields at one temperature");
    figure.againstField = fields.size() > 1;
    figure.fixed = figure.againstField ? *temperatures.begin() : *fields.begin();

    std::map<std::int32_t, std::vector<const Row*>> bySize;
    for (const Row& row : rows) bySize[row.size].push_back(&row);
    for (std::size_t q = 0; q < std::size(quantityColumns); ++q) {
        Panel panel{quantityColumns[q].quantity, {}};
        for (const auto& [size, sized] : bySize) {
            Series series{size, {}};
            for (const Row* row : sized)
                series.markers.push_back(
                    {figure.againstField ? row->field : row->temperature, row->values[q], row->errors[q]});
            std::stable_sort(series.markers.begin(), series.markers.end(),
                             [](const Marker& a, const Marker& b) { return a.x < b.x; });
            panel.series.push_back(std::move(series));
        }
        figure.panels.push_back(std::move(panel));
    }
    return figure;
}

}  // namespace ising::batch::plot
