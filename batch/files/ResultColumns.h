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
    Count
};

inline constexpr std::size_t ColumnCount = static_cast<std::size_t>(Column::Count);

inline constexpr std::array<std::string_view, ColumnCount> ColumnNames = {
    "temperature", "field", "size", "sweeps", "blocks", "algorithm",
    "acceptance",
    "e", "e_err", "e2", "e2_err",
    "m", "m_err", "m2", "m2_err",
    "abs_m", "abs_m_err", "c", "c_err",
    "chi", "chi_err", "m4", "m4_err", "binder", "binder_err",
    "tau_e", "tau_abs_m",
    "point",
    "xi", "xi_err", "dbinder_dbeta", "dbinder_dbeta_err", "dabs_m_dbeta", "dabs_m_dbeta_err"};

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
