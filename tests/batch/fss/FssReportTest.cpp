// What fss writes: values with their errors in the last two digits, the estimates
// beside the exact values with their distance in errors, and the CSV.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <sstream>

#include "batch/fss/FssReport.h"
#include "core/NumberFormat.h"

namespace ising::batch::fss {
namespace {

TEST(FssReport, WritesAnEstimateToTheTwoDigitsOfItsError) {
    const struct {
        analysis::Estimate estimate;
        const char* text;
    } cases[] = {{{2.2692, 0.00045}, "2.26920(45)"}, {{1.75, 0.01}, "1.750(10)"},
                 // An error that rounds up to 100 in the last two digits gives one digit fewer.
                 {{0.9154, 0.00998}, "0.915(10)"},   {{0.9154, 0.0996}, "0.92(10)"},
                 {{123.4, 12.0}, "123(12)"},         {{12.3, 0.0}, "12.3"}};
    for (const auto& c : cases) EXPECT_EQ(withError(c.estimate), c.text) << c.text;
}

TEST(FssReport, ShowsTheEstimatesBesideTheExactValues) {
    FssResult result;
    result.rows = {{"Tc", {2.2690, 0.0002}, "binder_crossing", {16, 32, 64}, 0.5, 1, 0.48, 0.00015, "Tc+aL^-3"},
                   {"gamma_over_nu", {1.7524, 0.0014}, "chi_m2_at_Tc", {16, 32}},
                   {"binder_at_Tc", {0.6107, 0.0}, "binder_crossing", {16, 32}},
                   {"one_over_nu", {1.01, 0.01}, "dbinder_dbeta_at_Tc", {8, 16, 32, 64}, 9.4, 2, 8.3e-5},
                   // A peak row with the peaks of L = 8 and 32 extrapolated beyond their runs.
                   {"gamma_over_nu", {1.751, 0.02}, "chi_peak", {8, 16, 32}, std::nan(""), 0, std::nan(""), 0.01,
                    "L^x(1+bL^-1)", {}, {8, 32}}};
    // The estimates' lines, cell by cell.
    std::vector<std::vector<std::string>> rows;
    std::istringstream table(fssTable(result, Study{}));
    for (std::string line; std::getline(table, line);) {
        std::istringstream cells(line);
        std::vector<std::string> row;
        for (std::string cell; cells >> cell;) row.push_back(cell);
        const std::set<std::string> quantities = {"Tc", "gamma_over_nu", "binder_at_Tc", "one_over_nu"};
        if (!row.empty() && quantities.contains(row[0])) rows.push_back(row);
    }
    // Every estimate with its statistical, systematic and total error (to the digits
    // of the total), its fit's degrees of freedom, p-value and verdict, and the
    // analysis chosen; the distance from the exact value in total errors.
    const std::vector<std::vector<std::string>> expected = {
        {"Tc", "2.26900", "0.00020", "0.00015", "0.00025", "binder_crossing", "16", "32", "64", "0.5", "1", "0.48", "good",
         "Tc+aL^-3", "2.269185", "-0.7"},
        {"gamma_over_nu", "1.7524", "0.0014", "0.0000", "0.0014", "chi_m2_at_Tc", "16", "32", "-", "0", "-", "no_dof", "-",
         "1.75", "+1.7"},
        // No error, no distance.
        {"binder_at_Tc", "0.610700", "0.000000", "0.000000", "0.000000", "binder_crossing", "16", "32", "-", "0", "-",
         "no_dof", "-", "0.61069", "-"},
        {"one_over_nu", "1.010", "0.010", "0.000", "0.010", "dbinder_dbeta_at_Tc", "8", "16", "32", "64", "9.4", "2",
         "8.3E-5", "poor", "-", "1", "+1.0"},
        // Its extrapolated sizes marked.
        {"gamma_over_nu", "1.751", "0.020", "0.010", "0.022", "chi_peak", "8*", "16", "32*", "-", "0", "-", "no_dof",
         "L^x(1+bL^-1)", "1.75", "+0.0"}};
    EXPECT_EQ(rows, expected);
    EXPECT_NE(fssTable(result, Study{}).find("*: the size's peak lies beyond its runs"), std::string::npos);
    EXPECT_EQ(fssCsv(result), std::string(FssCsvHeader) +
                                  "\nTc,2.269,0.0002,binder_crossing,16 32 64,0.5,1,0.48,good,0.00015," +
                                  plainRealFormat(std::hypot(0.0002, 0.00015)) +
                                  ",Tc+aL^-3,\n"
                                  "gamma_over_nu,1.7524,0.0014,chi_m2_at_Tc,16 32,,0,,no_dof,0,0.0014,,\n"
                                  "binder_at_Tc,0.6107,0,binder_crossing,16 32,,0,,no_dof,0,0,,\n"
                                  "one_over_nu,1.01,0.01,dbinder_dbeta_at_Tc,8 16 32 64,9.4,2,8.3E-5,poor,0,0.01,,\n"
                                  "gamma_over_nu,1.751,0.02,chi_peak,8 16 32,,0,,no_dof,0.01," +
                                  plainRealFormat(std::hypot(0.02, 0.01)) + ",L^x(1+bL^-1),8 32\n");
}

}  // namespace
}  // namespace ising::batch::fss
