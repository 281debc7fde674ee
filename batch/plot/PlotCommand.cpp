/*
 * Turns the arguments of the plot command into one picture file. The work runs in two guarded
 * stages: the first parses the command line, opens the output and reads the result and series
 * files; the second draws the figure into a string and writes it out. Between them, once figure
 * and study are complete, remarks on what will be left out of the picture go to the error stream.
 * Options, output file, figure and study are locals of the command shared by both stages, so the
 * second may run only after the first has returned 0 and no help was asked for.
 */
#include "batch/plot/PlotCommand.h"

#include <algorithm>
#include <optional>
#include <ostream>

#include "batch/cli/CommandLine.h"
#include "batch/files/SameFile.h"
#include "batch/files/AtomicFile.h"
#include "batch/files/ResultTable.h"
#include "batch/files/SeriesFile.h"
#include "batch/fss/Study.h"
#include "batch/plot/Offscreen.h"
#include "batch/plot/PlotData.h"
#include "batch/plot/PlotPicture.h"
#include "core/NumberFormat.h"

namespace ising::batch::plot {

namespace {

// The command line as parsed. When `help` is set, parsing stopped before its checks: `files` may
// be empty and `output` is not filled in, so test `help` before using the rest.
struct PlotOptions {
    std::vector<std::string> files;   // result files
    std::vector<std::string> series;  // series files (HDF5, whatever their names)
    std::string output;
    PictureOptions picture;
    bool help = false;
};

// The callbacks given to `line` hold references to the locals here and fill them in while parse()
// runs, so the checks on files and output have to stay after it. What cannot be used is thrown as
// a UsageError.
PlotOptions parsePlotOptions(const std::vector<std::string>& arguments) {
    PlotOptions options;
    // Optional, so that an option not given is told apart from one given with an empty value.
    std::optional<std::string> output;
    cli::CommandLine line;
    line.value("--output", [&](const std::string&, const std::string& v) { output = v; })
        .flag("--exact", [&] { options.picture.exact = true; })
        .flag("--linear-chi", [&] { options.picture.linearSusceptibility = true; });
    cli::pictureShapeOptions(line, options.picture.shape, plotPanelNames());
    // Both branches of the conditional name a vector itself, so push_back acts on the chosen list.
    // Each list keeps the order of the command line: with s.h5 an HDF5 file, `a.csv s.h5 b.csv`
    // gives files {a.csv, b.csv} and series {s.h5}.
    line
        .arguments([&](const std::string& file) {
            (files::isHdf5File(file) ? options.series : options.files).push_back(file);
        });
    options.help = line.parse(arguments);
    // Ahead of the checks below, so that --help alone is not refused for want of a file or an
    // output.
    if (options.help) return options;
    if (options.files.empty())
        throw cli::UsageError(options.series.empty() ? "no result file to draw"
                                                     : "no result file to draw (series files only add curves "
                                                       "through the points of result files)");
    if (!output) throw cli::UsageError("--output PICTURE.png, PICTURE.svg or PICTURE.pdf is missing");
    options.picture.format = cli::pictureKindOf("--output", *output);
    options.output = *output;
    // Inputs and output are compared here, before plotCommand opens the output. The FileError
    // becomes a UsageError, so that a clash of names is reported as a mistake in the command line.
    files::CommandFiles named;
    for (const auto* inputs : {&options.files, &options.series})
        for (const std::string& input : *inputs) named.reads(input, "the input '" + input + "'");
    named.writes(options.output, "--output");
    try {
        named.refuseSameFiles();
    } catch (const files::FileError& refusal) {
        throw cli::UsageError(refusal.what());
    }
    return options;
}

// What --exact cannot draw, said on standard error.
void exactRemarks(const Figure& figure, const std::string& command, std::ostream& errors) {
    // Returning here keeps the remark on single sizes from following when no exact curve is drawn
    // at all.
    if (!exactCurvesApply(figure)) {
        errors << command << ": --exact: the exact curves hold at H = 0 against the temperature; none drawn\n";
        return;
    }
    const std::vector<std::int32_t> drawn = kaufmanSizes(figure);
    std::string left;
    // The binary search needs `drawn` in ascending order. Sizes below 2 are passed over in
    // silence: with sizes 1, 16 and 2048 and only 16 drawn, `left` becomes "2048".
    for (const std::int32_t size : figure.sizes)
        if (size >= 2 && !std::binary_search(drawn.begin(), drawn.end(), size))
            left += (left.empty() ? "" : ", ") + std::to_string(size);
    if (!left.empty())
        errors << command << ": --exact: no Kaufman curves for L = " << left
               << ": they take time in proportion to L, and the sizes drawn add up to at most " << KaufmanSizeBudget
               << "\n";
}

// What the series files add no curve for, said on standard error.
void reweightedRemarks(const Figure& figure, const fss::Study& study, const std::string& command,
                       std::ostream& errors) {
    // Only neighbouring points of the same file are counted together: files a, a, b give (a, 2)
    // and (b, 1), but a, b, a would name a twice. The points of a file must therefore follow each
    // other.
    std::vector<std::pair<std::string, std::size_t>> byFile;  // in the files' order
    for (const fss::OtherFieldPoint& point : study.otherFields) {
        if (byFile.empty() || byFile.back().first != point.file) byFile.push_back({point.file, 0});
        ++byFile.back().second;
    }
    for (const auto& [file, count] : byFile)
        errors << command << ": '" << file << "': " << count << (count == 1 ? " point" : " points")
               << " at H != 0 left out: curves are reweighted at H = 0 only\n";
    // Placed after the counts above, so that points left out are still reported when no size
    // remains to draw a curve for.
    if (study.sizes.empty()) return;
    if (!exactCurvesApply(figure)) {
        errors << command << ": the reweighted curves hold at H = 0 against the temperature; none drawn\n";
        return;
    }
    const bool xiPanel = std::ranges::any_of(figure.panels, [](const Panel& p) { return p.quantity == Quantity::XiOverSize; });
    if (xiPanel && !study.withoutFourierPower.empty()) {
        std::string files;
        // The opening quote is part of the separator and the closing one follows each name, giving
        // 'a.h5', 'b.h5'.
        for (const std::string& file : study.withoutFourierPower) files += (files.empty() ? "'" : ", '") + file + "'";
        errors << command << ": xi/L: the series " << files
               << " hold no Fourier power (series format 1): the rows' points are drawn without curves\n";
    }
    // As in exactRemarks, the sizes returned must be ascending for the binary search.
    const std::vector<std::int32_t> drawn = reweightedSizes(figure, study.sizes);
    std::string left;
    for (const analysis::HistogramCombination& size : study.sizes)
        if (!std::binary_search(drawn.begin(), drawn.end(), size.size()))
            left += (left.empty() ? "" : ", ") + std::to_string(size.size());
    if (!left.empty())
        errors << command << ": no curves for L = " << left << ": the result files have no points of it\n";
}

// The points of chi that its logarithmic axis leaves out, said on standard error.
void susceptibilityRemark(const Figure& figure, const std::string& command, std::ostream& errors) {
    const std::size_t off = pointsOffLogarithmicAxis(figure);
    if (off == 0) return;
    // Points at or below 0 are lost only if the axis stays logarithmic: one such point among three
    // reads "1 point". When the axis falls back to linear nothing is lost, so no count is given.
    if (susceptibilityOnLogarithmicAxis(figure, {}))
        errors << command << ": chi: " << off << (off == 1 ? " point" : " points")
               << " at or below 0 left out of its logarithmic axis (--linear-chi draws them)\n";
    else
        errors << command << ": chi: no point above 0, so drawn on a linear axis\n";
}

}  // namespace

int plotCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& errors) {
    const std::string command = "ising-batch plot";
    PlotOptions options;
    // Optional because it is opened inside the first stage but must live until commit() in the
    // second. An early return destroys it uncommitted.
    std::optional<files::AtomicOutputFile> picture;
    std::optional<Figure> figure;
    fss::Study study;
    const int read = cli::guarded(command, errors, [&] {
        options = parsePlotOptions(arguments);
        if (options.help) return cli::ExitStatus::Done;
        try {
            // Opened before any input is read, so that an output that cannot be opened is refused
            // without waiting for large files. Whatever the failure, it is reported against
            // --output.
            picture.emplace(options.output, files::AtomicOutputFile::Leftover::Discard, "", false);
        } catch (const std::exception& failure) {
            throw cli::UsageError("--output '" + options.output + "': " + failure.what());
        }
        try {
            figure = figureOfFiles(options.files);
        } catch (const files::ResultFileError& refusal) {
            throw cli::Refusal(refusal.what());
        }
        // Without series files `study` stays as constructed and adds no curves. The lattices are
        // compared only when the study has sizes, since otherwise there is no curve to lay over
        // the points.
        if (!options.series.empty()) {
            try {
                study = fss::readStudy(options.series, 1, fss::OtherFields::LeaveOut);
            } catch (const fss::StudyError& refusal) {
                throw cli::Refusal(refusal.what());
            }
            // One lattice a figure, the series' curves drawn over their own points.
            if (!study.sizes.empty() && study.lattice != figure->lattice)
                throw cli::Refusal("the series are of the " + std::string(lattice::latticeName(study.lattice)) +
                                   " lattice, the rows of the " + std::string(lattice::latticeName(figure->lattice)) +
                                   " one: plot one lattice at a time");
        }
        return cli::ExitStatus::Done;
    });
    // Both returns must stay ahead of the code below, which dereferences `figure` and `picture`:
    // these are sure to be set only when the first stage ended with 0 and without help.
    if (read != 0) return read;
    if (options.help) return static_cast<int>(cli::printHelp(plotHelpText(), command, out, errors));
    if (std::ranges::none_of(figure->panels, [](const Panel& p) { return p.quantity == Quantity::XiOverSize; }))
        errors << command << ": no xi/L panel: the result files have no column xi (of a version before it)\n";
    // The remarks do not change the exit status. They come before the drawing, so they are printed
    // even if the drawing then fails.
    if (options.picture.exact) exactRemarks(*figure, command, errors);
    if (!options.picture.linearSusceptibility) susceptibilityRemark(*figure, command, errors);
    reweightedRemarks(*figure, study, command, errors);

    return cli::guarded(command, errors, [&] {
        // The whole picture is made in memory first, so an exception while drawing reaches neither
        // write() nor commit().
        const std::string bytes = drawOffscreen([&] { return drawFigure(*figure, options.picture, study.sizes); });
        picture->write(bytes);
        // Last on purpose: a write that throws skips it, and the picture appears under its name
        // only when complete.
        picture->commit();
        return cli::ExitStatus::Done;
    });
}

// The figures quoted in the text are typed by hand, while exactRemarks prints KaufmanSizeBudget: a
// change of that constant needs the 2048 here changed too.
std::string plotHelpText() {
    std::string text = R"(ising-batch plot: draws result files of ising-batch with their error bars.

Usage:
  ising-batch plot FILE.csv... [SERIES.h5...] --output PICTURE.png|PICTURE.svg|PICTURE.pdf
                   [--exact] [--linear-chi] [--panel NAMES] [--width LENGTH]
                   [--height LENGTH] [--font-size POINTS]

Panels of e, <|m|>, c, chi, the Binder cumulant U4 and xi/L (the second-moment
correlation length over L) against the temperature (or against the field, when
the field is what varies, with the signed m = <M>/N^2 in place of <|m|>), each
point with its error bar, one
series per lattice size ("L = 32"), or per size and algorithm when the files' rows
were run with different ones ("L = 32, wolff"), and one legend for all panels. chi is
drawn on a logarithmic axis; its points at or below 0 are then left out and counted
on standard error. The files may hold several sizes and be split in pieces; all
their points must share one field (or one temperature). A million rows take seconds.

Series files of the runs (written with --series; told apart from result files by
their content) add a thin line in each size's colour through its points at H = 0:
the runs of the size combined by multiple-histogram reweighting, drawn from the
size's lowest temperature to its highest where the reweighting is trusted (with
gaps between runs too far apart); xi/L only from series that hold the Fourier
power (those of ising-batch 1.1.0 do not: their rows' xi/L is drawn without a
curve, as said on standard error). Points at H != 0 are left out and counted on
standard error.

Options:
  --output PICTURE    the picture to write, PNG, SVG or PDF (vector) by its ending;
                      it appears only once complete                 e.g. --output binder.png
  --exact             also draw Onsager's energy and Yang's magnetisation of the
                      infinite lattice, Kaufman's energy and specific heat of each
                      L x L torus drawn (dashed, in the size's colour; for the
                      smallest sizes that add up to at most 2048),
                      mark T_c = 2 / ln(1 + sqrt 2) and, in the Binder panel, the
                      critical value U* = 0.61069 and, in the xi/L panel,
                      xi/L* = 0.905048 (points at H = 0 against the temperature
                      only)
  --linear-chi        chi on a linear axis, with every point
%PICTURE%
  --help, -h          this text

Example:
  ising-batch --size 16 --temperatures 2:2.6:0.05 --field 0 --algorithm wolff --output l16.csv
  ising-batch --size 32 --temperatures 2:2.6:0.05 --field 0 --algorithm wolff --output l32.csv
  ising-batch plot l16.csv l32.csv --exact --output binder.png
  ising-batch --sizes 16,32 --temperatures 2.269+-1/L:7 --field 0 --seed 1 --output s.csv --series s.h5
  ising-batch plot s.csv s.h5 --output s.png

Exit status: 0 drawn, 1 the picture could not be written, 2 the command line or a
file was refused (no picture is written then).
)";
    // The 10 characters replaced are the nine of the placeholder and its newline, so the inserted
    // text must end its own last line. Were the placeholder gone, find() would give npos and
    // replace() would throw std::out_of_range. The panel names come from the same function the
    // parser uses, which keeps help and accepted names together.
    const std::size_t at = text.find("%PICTURE%\n");
    return text.replace(at, 10, cli::pictureShapeHelp(plotPanelNames()));
}

}  // namespace ising::batch::plot
