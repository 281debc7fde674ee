/*
 * Runs the finite-size scaling analysis from the command line and delivers it as a table, a CSV
 * and a picture. The arguments are parsed into one options struct, the output files are opened,
 * and then the study is read and analysed, all before a byte of the results goes out. A second
 * stage formats the finished result and commits the files, so a refusal in the first leaves the
 * outputs uncommitted. The two stages share the options, the open files, the study and the result,
 * which live in the command function and are filled through reference captures. The panel names
 * and the help text serve both the parser and the help output.
 */
#include "batch/fss/FssCommand.h"
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <ostream>

#include "batch/cli/CommandLine.h"
#include "batch/files/SeriesFile.h"
#include "batch/files/AtomicFile.h"
#include "batch/files/SameFile.h"
#include "batch/fss/FssReport.h"
#include "batch/kernels/ColourLattice.h"

namespace ising::batch::fss {

namespace {

// What the command line asks for, filled by the option handlers while the line is parsed. Unset
// optionals mean the option was absent: without output there is no CSV, without plot no picture,
// and the settings' tc and omega stay empty so that the analysis finds its own values.
struct FssOptions {
    std::vector<std::string> series, results;
    std::optional<std::string> output, plot;
    cli::PictureShape picture;
    FssSettings settings;
    // The default of 1 leaves out no size. The same bound goes to both readers, so the series and
    // the result rows cover the same range of sizes.
    std::int32_t minSize = 1;
    bool help = false;
};

// Registers a handler for each option, parses, and then checks what no single option can see: that
// there is a series file and that no output collides with another named file. canDraw is false
// when the caller passed no drawer, and then --plot is refused here, so a set plot implies that a
// drawer can be called later.
FssOptions parseFssOptions(const std::vector<std::string>& arguments, bool canDraw) {
    FssOptions options;
    cli::CommandLine line;
    // The handlers capture options by reference and run inside parse() below, while both locals
    // are alive. Registering changes nothing in options by itself. The value "-" is stored as it
    // stands and gets its meaning later, where the outputs are opened and written.
    line.value("--output", [&](const std::string&, const std::string& v) { options.output = v; })
        .value("--plot",
               [&](const std::string& name, const std::string& v) {
                   // This test comes before the picture's kind is looked at, so without a drawer
                   // the reason given is the missing Qt, whatever the file's ending.
                   if (!canDraw) cli::refuse(name, v, "this build has no Qt (ISING_GUI=OFF), so it draws no pictures");
                   options.picture.kind = cli::pictureKindOf(name, v);
                   options.plot = v;
               })
        .value("--tc",
               [&](const std::string& name, const std::string& v) {
                   const double t = cli::realOption(name, v, v);
                   // The negated comparison also catches NaN, for which t > 0 is false; a plain t
                   // <= 0 would let it through. Infinity passes the first test and needs the
                   // second.
                   if (!(t > 0.0) || !std::isfinite(t)) cli::refuse(name, v, "the temperature must be positive");
                   options.settings.tc = t;
               })
        .value("--min-size",
               [&](const std::string& name, const std::string& v) {
                   // A bound can leave too little to analyse: with sizes 8, 16 and 32, --min-size
                   // 16 keeps the two that analyse() needs, while --min-size 32 keeps one and ends
                   // in a StudyError, reported as a refusal.
                   options.minSize = cli::integerOption(name, v, 1, kernels::ColourLattice::MaxSize,
                                                        "the size must be from 1 to 4096");
               })
        .value("--omega",
               [&](const std::string& name, const std::string& v) {
                   const double w = cli::realOption(name, v, v);
                   // Written so that NaN fails as well; infinity is caught by the upper bound. The
                   // value sets the powers of L in the extrapolations: on a 2D lattice with 1/nu =
                   // 1, 1.75 puts the crossing temperature of L = 16 at x = 16^-2.75 = 2^-11,
                   // about 0.00049, and the value there at 16^-1.75 = 2^-7, about 0.0078.
                   if (!(w > 0.0) || w > 10.0) cli::refuse(name, v, "the exponent must be above 0 and at most 10");
                   options.settings.omega = w;
               })
        .arguments([&](const std::string& file) {
            // Told apart by content, as plot does: a series file is HDF5, whatever its
            // name. One that cannot be read goes with the series, whose reader says why.
            (files::isHdf5File(file) || ::access(file.c_str(), R_OK) != 0 ? options.series : options.results)
                .push_back(file);
        });
    // Adds the options of the picture's shape to the same line, so it has to come before parse().
    // The panel names are the ones the help text lists.
    cli::pictureShapeOptions(line, options.picture, fssPanelNames());
    options.help = line.parse(arguments);
    // Help returns before the checks below, so that --help works without any input file.
    if (options.help) return options;
    // A mistyped name passes this test, since an unreadable file was put with the series; its
    // error then comes from reading the study. The message here is for a line that names no file
    // at all, or readable files of which none is HDF5.
    if (options.series.empty()) throw cli::UsageError("no series file (an HDF5 file written by a run with --series; files are told apart by their content, not their names)");
    // Collects each path with the role it plays, inputs first, so that two roles for one file are
    // refused before an output is opened. Without this an output could replace a series file that
    // is still to be read.
    files::CommandFiles named;
    for (const auto* inputs : {&options.series, &options.results})
        for (const std::string& input : *inputs) named.reads(input, "the input '" + input + "'");
    // "-" stands for standard output, not for a file of that name, and so takes no part in the
    // comparison.
    if (options.output && *options.output != "-") named.writes(*options.output, "--output");
    if (options.plot) named.writes(*options.plot, "--plot");
    try {
        // The clash is found as a FileError but comes from how the command was written, so it is
        // passed on as a usage error with the same text.
        named.refuseSameFiles();
    } catch (const files::FileError& refusal) {
        throw cli::UsageError(refusal.what());
    }
    return options;
}

// Opens the output (its temporary) before any work, so that a path that cannot be
// written is refused at once; "-" and none leave `file` empty.
void openOutput(std::optional<files::AtomicOutputFile>& file, const std::optional<std::string>& path,
                const std::string& option) {
    // Leaving file empty is what tells the writing stage to skip this output.
    if (!path || *path == "-") return;
    try {
        file.emplace(*path, files::AtomicOutputFile::Leftover::Discard, "", false);
    } catch (const std::exception& failure) {
        // Any failure to open is reported as a usage error that names the option and the path,
        // since the message of the exception alone need not say which of the two outputs it
        // concerns.
        throw cli::UsageError(option + " '" + *path + "': " + failure.what());
    }
}

}  // namespace

// Returns the exit status. Both stages run inside cli::guarded, and the second is reached with a
// zero status and without --help, which is when study and result are both set; the dereferences
// there rely on this.
int fssCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& errors,
               const PictureDrawer& draw) {
    const std::string command = "ising-batch fss";
    FssOptions options;
    // Declared outside the lambdas because the files are opened in the first stage and committed
    // in the second. Returning in between destroys them without a commit().
    std::optional<files::AtomicOutputFile> csv, picture;
    std::optional<Study> study;
    std::optional<FssResult> result;
    const int read = cli::guarded(command, errors, [&] {
        options = parseFssOptions(arguments, static_cast<bool>(draw));
        if (options.help) return cli::ExitStatus::Done;
        // The outputs are opened ahead of the reading and the analysis, which can take long, and
        // after the parser has refused clashing names.
        openOutput(csv, options.output, "--output");
        openOutput(picture, options.plot, "--plot");
        try {
            study = readStudy(options.series, options.minSize);
            // The study has to be read first, because its lattice is handed to the reader of the
            // result rows. The list of result files may be empty.
            const XiPoints xi = readXiPoints(options.results, options.minSize, study->lattice);
            result = analyse(*study, xi, options.settings);
        } catch (const StudyError& refusal) {
            // Too few sizes, for example, arrive here as a StudyError; turning it into a Refusal
            // makes it a refused input rather than a failed write.
            throw cli::Refusal(refusal.what());
        }
        return cli::ExitStatus::Done;
    });
    if (read != 0) return read;
    if (options.help) return static_cast<int>(cli::printHelp(fssHelpText(), command, out, errors));

    return cli::guarded(command, errors, [&] {
        // With --output -, the CSV takes the table's place on standard output.
        const bool csvToStandardOutput = options.output && *options.output == "-";
        // Standard output goes first, so if it fails neither file is committed. With "-" the csv
        // file is empty, and the CSV is written once, here. The flush matters for the test that
        // follows: a buffered stream may not show a failed write until its buffer is emptied.
        out << (csvToStandardOutput ? fssCsv(*result) : fssTable(*result, *study)) << std::flush;
        if (!out) throw std::runtime_error("cannot write standard output");
        // The CSV is committed before the picture is drawn, so a failure in drawing leaves the CSV
        // in place.
        if (csv) {
            csv->write(fssCsv(*result));
            csv->commit();
        }
        if (picture) {
            // Calling draw needs no test of its own, as picture is set only if --plot was
            // accepted, which requires a drawer.
            picture->write(draw(*result, options.picture));
            picture->commit();
        }
        return cli::ExitStatus::Done;
    });
}

// The names that --panel accepts, in one list for the parser and the help text. The static local
// is built on the first call and lives until the program ends, so the returned reference stays
// valid.
const std::vector<std::string>& fssPanelNames() {
    static const std::vector<std::string> names = {"binder", "xi", "crossing_temperatures", "crossing_values",
                                                   "power_laws", "collapse"};
    return names;
}

std::string fssHelpText() {
    // A raw string, so the backslash in the example is printed as it is and line breaks count. The
    // text must not contain a closing parenthesis directly followed by a double quote, which would
    // end the literal.
    std::string text = R"(ising-batch fss: the critical temperature and exponent ratios of a study at H = 0,
with errors, by finite-size scaling of its runs' series.

Usage:
  ising-batch fss FILE.h5... [FILE.csv...] [--output FILE.csv] [--plot PICTURE.png|svg|pdf]
                  [--tc T] [--min-size L] [--omega W] [--panel NAMES] [--width LENGTH]
                  [--height LENGTH] [--font-size POINTS]

The series files (written by a run with --series, or joined by merge --series; told
from result files by their content, HDF5, whatever their names) hold the energy and magnetisation of every kept sweep of
every point, and the Fourier power F that xi needs. Points must be at H = 0 and of one
lattice (a mix is refused); a study may be split over several files. The
runs of each size are combined by multiple-histogram reweighting (Ferrenberg-
Swendsen), which gives smooth curves between the simulated temperatures; the table
says where each size's values are trusted (where the reweighted sweeps keep at
least 1% of the largest run's, and near a run: |beta - beta_k| sigma_k <= 1.5 for
some run k whose energy histogram has the width sigma_k, a shift of its mean energy
by at most 1.5 widths), and nothing is taken from beyond that.

  Tc              where U4 = 1 - <m^4>/(3 <m^2>^2) of successive sizes cross (root
                  bracketed by Brent's method on the reweighted curves), and where
                  xi/L crosses, xi = sqrt(<M^2>/<F> - 1) / (2 sin(|k|/2)) the
                  second-moment correlation length, reweighted like U4 from the
                  series' Fourier power F (xi_crossing; for series of format 1,
                  without F, from the result rows, FILE.csv, which hold xi: a
                  weighted quadratic through the 5 points of each size nearest
                  the crossing); the crossing temperatures of successive sizes
                  L < L' are extrapolated by a weighted straight-line fit against
                  L^-(1/nu + omega): on the 2D lattices 1/nu = 1 and omega = 2
                  (the leading corrections of the 2D Ising model; --omega sets
                  omega); on the cubic lattice 1/nu is the one_over_nu row with the
                  smallest total error whose fit is good (else untested), and omega is given
                  with --omega, or fitted from the approach of the U4 crossings to
                  U* (4 pairs or more; used when its error is below half its
                  value), else the published 0.82968 (a note says which); and
                  both in one (binder_and_xi_crossings): their mean weighted by
                  generalised least squares with their jackknife covariance V,
                  w = V^-1 1 / (1' V^-1 1), whose error is never above the smaller
                  of theirs; its chi^2 (one dof) tests that they agree, and its
                  systematic error is |w_U4| syst_U4 + |w_xi| syst_xi
  binder_at_Tc, xi_over_L_at_Tc
                  U4 and xi/L at the crossings, extrapolated against L^-omega
  gamma_over_nu   slope of ln chi_m2 against ln L at T_c, chi_m2 = N^2 <m^2> / T
                  (chi_m2_at_Tc); and of the peak of the result files' chi =
                  N^2 (<m^2> - <|m|>^2) / T (chi_peak)
  beta_over_nu    minus the slope of ln <|m|> at T_c
  one_over_nu     slope of ln dU4/dbeta at T_c; on the cubic lattice also of the
                  peaks of d ln<|m|>/dbeta and d ln<m^2>/dbeta
                  (dln_abs_m_dbeta_peak, dln_m2_dbeta_peak, without T_c) and
                  ln(S'/S) / ln(L'/L) of S = dU4/dbeta of two sizes at their U4
                  crossing, extrapolated against L^-omega (binder_slope_quotient)
  omega           cubic lattice, without --omega: from U4 at the crossings,
                  U* + a L^-omega fitted (binder_crossing)
T_c for these is the estimate from the U4 crossings, or the one given with --tc (the
methods keep their names; the table says which T_c it took).
Every fit is a least-squares fit (GSL). The errors are jackknife errors:
every run's blocks are shared out into 20 parts (fewer with fewer blocks), and the
whole analysis is redone with each part left out of all runs at once, so that they
carry the correlations between crossings that share a size and the uncertainty of
T_c. xi/L crossings from result rows, which have no parts, take the fits' errors
instead (and are not combined with U4's).
chi2_dof is that of the fit of all data, with the points' errors as weights, dof its
degrees of freedom and p_value the chance of a chi^2 at least as large; fit says
poor for p < 0.01 (the law does not describe the points within their errors) and
no_dof where nothing tests it (a line through two points, a single crossing), good
otherwise, and the picture draws such fits dashed.

Every estimate comes from several analyses, each a generalised least-squares fit
with the jackknife covariance of its points (crossings that share a size, values
at one estimated T_c), redone for every jackknife sample:
  crossings       all pairs, without the smallest pair (3 pairs or more) and the
                  two smallest (5 or more), exponent given; fitted with 4 or more;
                  all pairs with the other corrections the crossings may carry:
                  on the 2D lattices omega = 7/4 (the analytic background of chi)
                  and 1 (a shift of the effective length) besides 2, on the cubic
                  one the published omega where omega is fitted or given (so that
                  two pairs, with no dof to test the exponent, still give a
                  systematic error)
  power laws      a L^x over all sizes, a L^x (1 + b L^-omega), for chi_m2 also
                  a L^x + c (its analytic background); without the smallest size
                  (3 sizes or more, also corrected with 4), without the two
                  smallest (5 or more); omega fitted (5 or more)
The first analysis whose fit is good is chosen (else the first that is not poor);
its estimate and statistical error are the row's. The systematic error is how far
the other analyses that are not poor lie from it beyond the statistics of their
difference, sqrt(max(0, d^2 - s_d^2)), the largest over them; total_error adds the
two in quadrature. The table lists every analysis tried, and shows each estimate
beside the lattice's exact value (T_c = 2 / ln(1 + sqrt 2) and the torus's U* and
xi/L* on the square lattice, 4 / ln 3 on the triangular and 2 / ln(2 + sqrt 3) on the
honeycomb one, with the 2D exponents; U* and xi/L* of their rhombic tori are not
known to this program in print: -) and their distance in total errors. On the cubic
lattice the reference values are published, not exact, and shown with their
errors: K_c = 0.221654626(5) (Ferrenberg, Xu and Landau, Phys. Rev. E 97, 043301
(2018)), U* = 1 - 1.6036(1)/3 and xi/L* = 0.6431(1) of the L^3 torus (Hasenbusch,
Phys. Rev. B 82, 174433 (2010)), nu = 0.629971(4) and eta = 0.0362978(20) (Kos,
Poland, Simmons-Duffin and Vichi, JHEP 08 (2016) 036), omega = 0.82968(23)
(Simmons-Duffin, JHEP 03 (2017) 086).

Options:
  --output FILE       also write the estimates as CSV with the columns
    quantity,estimate,error,method,sizes,chi2_dof,dof,p_value,fit,systematic,total_error,analysis,extrapolated
                      (error: statistical; extrapolated: the sizes of a peak's
                      row whose peak lies beyond their runs; - writes the CSV to
                      standard output in place of the table)         e.g. --output fss.csv
  --plot PICTURE      draw U4 and xi/L near T_c, their crossings against 1/L with
                      the extrapolation in L, the power laws and the data collapse
                      (U4 and chi_m2 L^-(gamma/nu) against (T - T_c) L^(1/nu)), the
                      estimates in the legend; PNG, SVG or PDF by its ending
                                                                     e.g. --plot fss.png
  --tc T              take the exponents at T instead of the estimate
                                                                      e.g. --tc 2.269185
  --min-size L        leave out the sizes below L                    e.g. --min-size 16
  --omega W           the exponent of the leading correction to scaling in the
                      extrapolations and the corrected power laws (default 2
                      in 2D; fitted or published on the cubic lattice)
                                                                      e.g. --omega 1.75
%PICTURE%  --help, -h          this text

Example: a study of four sizes around T_c, its series and rows kept, then fss:
  ising-batch --sizes 16,32,64,128 --field 0 --algorithm wolff --seed 7 --temperatures \
      2.269185+-1.5/L:9 --series study.h5 --output study.csv
  ising-batch fss study.h5 study.csv --output fss.csv --plot fss.png

Exit status: 0 done, 1 an output could not be written, 2 the command line or an
input file was refused (nothing is written then).
)";
    // The marker must stay in the text exactly once: if it were missing, find() would give npos
    // and replace() would throw std::out_of_range, and a second one would be printed as it stands.
    // The 9 below is its length, both percent signs included, and has to change with it.
    const std::size_t at = text.find("%PICTURE%");
    return text.replace(at, 9, cli::pictureShapeHelp(fssPanelNames()));
}

}  // namespace ising::batch::fss
