#pragma once
// The columns of a result file, defined once: the run writes them in this order,
// the reader requires the identity columns, the plot finds its quantities by them.
// Columns are only ever added at the end, so that files are read by column name.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ising::batch::files {

enum class Column : std::size_t {
    // Which run and point the row is of.
    Temperature, Field, Size, Sweeps, Blocks, Algorithm,
    // What was measured, most with a standard error.
    Acceptance,
    Energy, EnergyError, EnergySquared, EnergySquaredError,
    Magnetisation, MagnetisationError, MagnetisationSquared, MagnetisationSquaredError,
    AbsMagnetisation, AbsMagnetisationError, SpecificHeat, SpecificHeatError,
    Susceptibility, SusceptibilityError, FourthMoment, FourthMomentError, Binder, BinderError,
    TauEnergy, TauAbsMagnetisation,
    // The point's index in the command line's list of points.
    Point,
    // For finite-size studies: the second-moment correlation length and the
    // derivatives in beta = 1/T of the Binder cumulant and of <|m|>.
    CorrelationLength, CorrelationLengthError, BinderDerivative, BinderDerivativeError,
    AbsMagnetisationDerivative, AbsMagnetisationDerivativeError,
    // Whether the point's blocks look equilibrated (its first half against its second).
    Converged,
    Count
};

inline constexpr std::size_t ColumnCount = static_cast<std::size_t>(Column::Count);

// A column: its name in the header and a line on what it holds and how it is
// computed (the manual page's OUTPUT section says the same, which a test checks).
// N is the lattice side; E and M the energy and magnetisation of a sweep, means
// <.> over the measured sweeps; every *_err is the standard error of the column
// before it, over the blocks.
struct ColumnInfo {
    std::string_view name;
    std::string_view help;
};

// The lattice's column, reserved after every column above: written once a run can
// be on another lattice than the square one; readers take a file without it as
// made on the square lattice.
inline constexpr ColumnInfo LatticeColumn = {"lattice", "the lattice: square (a file without the column is of it)"};

inline constexpr std::array<ColumnInfo, ColumnCount> Columns = {{
    {"temperature", "the point's temperature T, as given"},
    {"field", "the point's external field H, as given"},
    {"size", "the lattice side N"},
    {"sweeps", "sweeps per block"},
    {"blocks", "measurement blocks"},
    {"algorithm", "metropolis, checkerboard or wolff"},
    {"acceptance", "the share of accepted trials (wolff: the mean flipped cluster size / N^2)"},
    {"e", "<E>/N^2"},
    {"e_err", "its standard error"},
    {"e2", "<E^2>/N^4"},
    {"e2_err", "its standard error"},
    {"m", "<M>/N^2"},
    {"m_err", "its standard error"},
    {"m2", "<M^2>/N^4"},
    {"m2_err", "its standard error"},
    {"abs_m", "<|M|>/N^2"},
    {"abs_m_err", "its standard error"},
    {"c", "the specific heat (<E^2> - <E>^2)/(N^2 T^2)"},
    {"c_err", "its standard error, by jackknife"},
    {"chi", "the susceptibility (<M^2> - <|M|>^2)/(N^2 T)"},
    {"chi_err", "its standard error, by jackknife"},
    {"m4", "<M^4>/N^8"},
    {"m4_err", "its standard error"},
    {"binder", "the Binder cumulant 1 - <M^4>/(3 <M^2>^2)"},
    {"binder_err", "its standard error, by jackknife"},
    {"tau_e", "the integrated autocorrelation time of E, in sweeps"},
    {"tau_abs_m", "the integrated autocorrelation time of |M|, in sweeps"},
    {"point", "the point's index in the command line's list of points, from 0"},
    {"xi", "the second-moment correlation length sqrt(<M^2>/<F> - 1)/(2 sin(pi/N))"},
    {"xi_err", "its standard error, by jackknife"},
    {"dbinder_dbeta", "d binder/d(1/T), from <E M^2>, <E M^4>, <E>, <M^2> and <M^4>"},
    {"dbinder_dbeta_err", "its standard error, by jackknife"},
    {"dabs_m_dbeta", "d abs_m/d(1/T) = -(<E |M|> - <E><|M|>)/N^2"},
    {"dabs_m_dbeta_err", "its standard error, by jackknife"},
    {"converged", "yes, no or too_few_blocks: whether the first and second halves of the blocks agree in the means "
                  "of E, E^2, |M|, M^2, M^4, the Fourier power behind xi and (in a field) M, within their errors"},
}};

// The columns' names alone, in their order.
inline constexpr std::array<std::string_view, ColumnCount> ColumnNames = [] {
    std::array<std::string_view, ColumnCount> names{};
    for (std::size_t c = 0; c < ColumnCount; ++c) names[c] = Columns[c].name;
    return names;
}();

constexpr std::string_view nameOf(Column column) { return ColumnNames[static_cast<std::size_t>(column)]; }

// The columns every result file has: those before Column::Acceptance.
inline constexpr std::size_t IdentityColumnCount = static_cast<std::size_t>(Column::Acceptance);

// The most points one run (and so one result file) may have.
inline constexpr std::size_t MaxPoints = 1'000'000;

// The header line of a CSV result file, without its line end.
std::string csvHeader();

// The point index of a row (its cell in the place of Column::Point, in a CSV row
// or in a table's row of cells apart by blanks); none for any other line.
std::optional<std::size_t> pointIndexOf(std::string_view line);

}  // namespace ising::batch::files
