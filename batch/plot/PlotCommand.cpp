#include "batch/plot/PlotCommand.h"

#include <optional>
#include <ostream>

#include "batch/cli/CommandLine.h"
#include "batch/files/AtomicFile.h"
#include "batch/plot/Offscreen.h"
#include "batch/plot/PlotData.h"
#include "batch/plot/PlotPicture.h"

namespace ising::batch::plot {

namespace {

struct PlotOptions {
    std::vector<std::string> files;
    std::string output;
    PictureFormat format = PictureFormat::Png;
    bool exact = false;
    bool help = false;
};

PlotOptions parsePlotOptions(const std::vector<std::string>& arguments) {
    PlotOptions options;
    std::optional<std::string> output;
    cli::CommandLine line;
    line.value("--output", [&](const std::string&, const std::string& v) { output = v; })
        .flag("--exact", [&] { options.exact = true; })
        .arguments([&](const std::string& file) { options.files.push_back(file); });
    options.help = line.parse(arguments);
    if (options.help) return options;
    if (options.files.empty()) throw cli::UsageError("no result file to draw");
    if (!output) throw cli::UsageError("--output PICTURE.png or PICTURE.svg is missing");
    if (cli::endsWithIgnoringCase(*output, ".svg"))
        options.format = PictureFormat::Svg;
    else if (!cli::endsWithIgnoringCase(*output, ".png"))
        throw cli::UsageError("--output '" + *output + "': the picture's name must end in .png or .svg");
    options.output = *output;
    return options;
}

}  // namespace

int plotCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& errors) {
    const std::string command = "ising-batch plot";
    PlotOptions options;
    std::optional<files::AtomicOutputFile> picture;
    std::optional<Figure> figure;
    const int read = cli::guarded(command, errors, [&] {
        options = parsePlotOptions(arguments);
        if (options.help) return cli::ExitStatus::Done;
        try {
            picture.emplace(options.output, files::AtomicOutputFile::Leftover::Discard, "", false);
        } catch (const std::exception& failure) {
            throw cli::UsageError("--output '" + options.output + "': " + failure.what());
        }
        std::vector<NamedTable> tables;
        try {
            for (const std::string& file : options.files) tables.push_back({file, files::readResultFile(file)});
            figure = figureOf(tables);
        } catch (const files::ResultFileError& refusal) {
            throw cli::Refusal(refusal.what());
        }
        return cli::ExitStatus::Done;
    });
    if (read != 0) return read;
    if (options.help) return static_cast<int>(cli::printHelp(plotHelpText(), command, out, errors));
    if (options.exact && !exactCurvesApply(*figure))
        errors << command << ": --exact: the exact curves hold at H = 0 against the temperature; none drawn\n";

    return cli::guarded(command, errors, [&] {
        const std::string bytes = drawOffscreen([&] { return drawFigure(*figure, options.exact, options.format); });
        picture->write(bytes);
        picture->commit();
        return cli::ExitStatus::Done;
    });
}

std::string plotHelpText() {
    return R"(ising-batch plot: draws result files of ising-batch with their error bars.

Usage:
  ising-batch plot FILE.csv... --output PICTURE.png|PICTURE.svg [--exact]

Panels of e, <|m|>, c, chi and the Binder cumulant U4 against the temperature (or
against the field, when the field is what varies), each point with its error bar, one
series per lattice size. The files may hold several sizes and be split in pieces;
all their points must share one field (or one temperature).

Options:
  --output PICTURE    the picture to write, PNG or SVG by its ending; it appears only
                      once complete                                 e.g. --output binder.png
  --exact             also draw Onsager's energy and Yang's magnetisation of the
                      infinite lattice and mark T_c = 2 / ln(1 + sqrt 2) (points at
                      H = 0 against the temperature only)
  --help, -h          this text

Example:
  ising-batch --size 16 --temperatures 2:2.6:0.05 --field 0 --algorithm wolff --output l16.csv
  ising-batch --size 32 --temperatures 2:2.6:0.05 --field 0 --algorithm wolff --output l32.csv
  ising-batch plot l16.csv l32.csv --exact --output binder.png

Exit status: 0 drawn, 1 the picture could not be written, 2 the command line or a
file was refused (no picture is written then).
)";
}

}  // namespace ising::batch::plot
