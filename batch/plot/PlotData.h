#pragma once
#include "batch/simulation/lattice/Lattices.h"
#include <array>
#include <compare>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

namespace ising::batch::plot {

// What a panel draws against the varying parameter.
// The panels' quantities: the first QuantityCount of every figure (against the
// field, Magnetisation takes AbsMagnetisation's place: the signed m(H), where
// <|m|> would fold the two branches onto one). XiOverSize is the rows' xi / L, its
// panel left out when no row has it (files of versions before the column xi).
enum class Quantity { Energy, AbsMagnetisation, SpecificHeat, Susceptibility, Binder, XiOverSize, Magnetisation };
inline constexpr std::size_t QuantityCount = 6;

struct Marker {
    double x = 0.0;
    double y = 0.0;
    double error = 0.0;  // half length of the error bar
};

// The runs a series holds: one lattice size, one algorithm.
struct SeriesKey {
    std::int32_t size = 0;
    std::string algorithm;
    auto operator<=>(const SeriesKey&) const = default;
};

// The points of one series in one panel, in ascending order of x.
struct Series {
    SeriesKey key;
    // "L = 64"; "L = 64, wolff" when the figure's series differ in algorithm.
    std::string label;
    std::vector<Marker> markers;
};

struct Panel {
    Quantity quantity = Quantity::Energy;
    std::vector<Series> series;  // ascending size, then algorithm; the same in every panel
};

// Everything a picture shows: the five panels against the temperature (at one
// field) or against the field (at one temperature).
struct Figure {
    bool againstField = false;
    double fixed = 0.0;                    // the field, or the temperature, that every point shares
    std::vector<std::int32_t> sizes;       // of the series, ascending, each once
    std::vector<std::string> algorithms;   // of the series, each once, the most used first
    std::vector<Panel> panels;
    lattice::LatticeKind lattice = lattice::DefaultLattice;  // of every row
};

// Gathers the points of result files, read one row at a time, into the panels of
// a figure, one series per lattice size and algorithm. Keeps only the numbers the
// panels need: about 150 bytes a row.
class FigureReader {
public:
    // Reads one result file. Throws files::ResultFileError naming `name` for a file
    // without rows, a missing column, a cell that is not a number or a size that
    // is not a lattice size.
    void read(std::istream& in, const std::string& name);

    // The figure of every row read. Throws files::ResultFileError when nothing was
    // read and for points that vary in both the temperature and the field (they
    // cannot share panels).
    Figure figure() &&;

private:
    struct Gathered {
        std::vector<double> fields;
        std::array<std::vector<Marker>, QuantityCount> markers;  // x = the temperature
        std::vector<Marker> signedM;
    };
    std::map<SeriesKey, Gathered> series_;
    lattice::LatticeKind lattice_ = lattice::DefaultLattice;
    double lowestTemperature_ = 0, highestTemperature_ = 0, lowestField_ = 0, highestField_ = 0;
    bool any_ = false;
};

// The figure of the result files at `paths`, each read one row at a time. Throws
// files::ResultFileError as FigureReader does, and for a file it cannot open.
Figure figureOfFiles(const std::vector<std::string>& paths);

}  // namespace ising::batch::plot
