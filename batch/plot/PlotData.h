#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "batch/files/ResultTable.h"

namespace ising::batch::plot {

// What a panel draws against the varying parameter.
enum class Quantity { Energy, AbsMagnetisation, SpecificHeat, Susceptibility, Binder };

struct Marker {
    double x = 0.0;
    double y = 0.0;
    double error = 0.0;  // half length of the error bar
};

// The points of one lattice size in one panel, in ascending order of x.
struct Series {
    std::int32_t size = 0;
    std::vector<Marker> markers;
};

struct Panel {
    Quantity quantity = Quantity::Energy;
    std::vector<Series> series;  // ascending size
};

// Everything a picture shows: the five panels against the temperature (at one
// field) or against the field (at one temperature).
struct Figure {
    bool againstField = false;
    double fixed = 0.0;  // the field, or the temperature, that every point shares
    std::vector<Panel> panels;
};

// A file read for plotting: its name (for messages) and its rows.
struct NamedTable {
    std::string name;
    files::ResultTable table;
};

// The columns a picture needs.
const std::vector<std::string>& requiredColumns();

// Gathers the points of all tables into the panels, one series per lattice size.
// Throws files::ResultFileError naming the file for a table without rows, a missing
// column or a cell that is not a number, and for points that vary in both the
// temperature and the field (they cannot share panels).
Figure figureOf(const std::vector<NamedTable>& tables);

}  // namespace ising::batch::plot
