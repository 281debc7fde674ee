/*
 * Turns result files into one picture: the arguments are parsed, the output is opened, the tables
 * are read and combined into a figure, and the figure is drawn and committed. The work falls into
 * two stages with their own exit status. A bad command line or result file is refused in the first
 * stage, before any drawing, and an exception in the second stage counts as a failure to produce
 * the picture.
 */
#include "tools/plot/PlotCommand.h"

#include <QApplication>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>

#include "tools/batch/BatchOptions.h"
#include "tools/batch/OutputFile.h"
#include "tools/plot/PlotData.h"
#include "tools/plot/PlotPicture.h"

namespace ising::plot {

namespace {

// plotHelpText() spells out both values, so a change here has to be made there too.
constexpr int ExitFailure = 1;
constexpr int ExitRefused = 2;

struct PlotOptions {
    std::vector<std::string> files;
    std::string output;
    PictureFormat format = PictureFormat::Png;
    bool exact = false;
    bool help = false;
};

// Lowers the case of `text` only, so `suffix` must be given in lower case: "L16.PNG" ends with
// ".png".
bool endsWith(const std::string& text, const std::string& suffix) {
    if (text.size() < suffix.size()) return false;
    for (std::size_t k = 0; k < suffix.size(); ++k)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - suffix.size() + k])) != suffix[k]) return false;
    return true;
}

// Reads all arguments before checking what is missing, so options and files may come in any order,
// and of several --output the last one counts.
PlotOptions parsePlotOptions(const std::vector<std::string>& arguments) {
    PlotOptions options;
    std::optional<std::string> output;
    for (std::size_t k = 0; k < arguments.size(); ++k) {
        const std::string& argument = arguments[k];
        if (argument == "--help" || argument == "-h") {
            options.help = true;
        } else if (argument == "--exact") {
            options.exact = true;
        } else if (argument == "--output") {
            if (k + 1 >= arguments.size()) throw batch::UsageError("--output: a value is missing");
            // Steps over the value as well, so that the loop does not take it for a result file.
            output = arguments[++k];
        } else if (argument.rfind("--output=", 0) == 0) {
            // 9 is the length of "--output=". With nothing after it the output is present but
            // empty, and the check of the ending refuses it.
            output = argument.substr(9);
        } else if (argument.rfind("-", 0) == 0 && argument.size() > 1) {
            throw batch::UsageError("unknown option '" + argument + "'");
        } else {
            // A lone "-" also lands here, since an option needs more than one character.
            options.files.push_back(argument);
        }
    }
    // Help needs neither files nor an output, so it returns ahead of those checks. An unknown
    // option has already thrown by then, even next to --help.
    if (options.help) return options;
    if (options.files.empty()) throw batch::UsageError("no result file to draw");
    if (!output) throw batch::UsageError("--output PICTURE.png or PICTURE.svg is missing");
    if (endsWith(*output, ".svg"))
        options.format = PictureFormat::Svg;
    else if (!endsWith(*output, ".png"))
        throw batch::UsageError("--output '" + *output + "': the picture's name must end in .png or .svg");
    options.output = *output;
    return options;
}

std::string fileText(const std::string& path) {
    // On some platforms a folder can be opened as a stream and fails only when read, so it is
    // refused by name first.
    if (std::filesystem::is_directory(path)) throw batch::ResultFileError("'" + path + "' is a folder");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw batch::ResultFileError("cannot read '" + path + "': " + std::strerror(errno));
    std::ostringstream text;
    // Inserting a buffer that yields no characters sets the fail bit of `text`. The peek avoids
    // that, and an empty file gives an empty string.
    if (in.peek() != std::ifstream::traits_type::eof()) text << in.rdbuf();
    if (in.bad()) throw batch::ResultFileError("cannot read '" + path + "'");
    return text.str();
}

}  // namespace

int plotCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& errors) {
    PlotOptions options;
    // Both outlive the first try block because the drawing stage needs them. Every path that gets
    // past that block has filled them.
    std::optional<batch::AtomicOutputFile> picture;
    std::optional<Figure> figure;
    try {
        options = parsePlotOptions(arguments);
        if (options.help) {
            out << plotHelpText();
            return 0;
        }
        try {
            // Opened before any result file is read, so an unusable output is refused at once.
            // Whatever exception comes out of it becomes a UsageError and thus exit status 2, not
            // 1.
            picture.emplace(options.output, batch::AtomicOutputFile::Leftover::Discard, "", false);
        } catch (const std::exception& failure) {
            throw batch::UsageError("--output '" + options.output + "': " + failure.what());
        }
        std::vector<NamedTable> tables;
        for (const std::string& file : options.files) {
            try {
                // ResultTable receives only the text, so the handler below adds the file's name to
                // its message.
                tables.push_back({file, batch::ResultTable(fileText(file))});
            } catch (const batch::ResultFileError& failure) {
                throw batch::ResultFileError("'" + file + "': " + failure.what());
            }
        }
        figure = figureOf(tables);
    } catch (const batch::UsageError& refusal) {
        errors << "ising-batch plot: " << refusal.what() << "\nTry 'ising-batch plot --help'.\n";
        return ExitRefused;
    } catch (const batch::ResultFileError& refusal) {
        errors << "ising-batch plot: " << refusal.what() << "\n";
        return ExitRefused;
    }
    // Only a warning: the figure is still drawn and the exit status stays as it would be without
    // --exact.
    if (options.exact && !exactCurvesApply(*figure))
        errors << "ising-batch plot: --exact: the exact curves hold at H = 0 against the temperature; none drawn\n";

    try {
        std::optional<QApplication> application;
        // Qt allows one application object per process, so one that already exists is used as it
        // is. One made here lives until the end of the try block, past the drawing and the commit.
        if (!QCoreApplication::instance()) {
            // Lets the command run without a display, while a platform chosen by the user is kept.
            // Qt reads the variable when the application is constructed, so it must be set before
            // that.
            if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
            // QApplication keeps references to argc and argv, which must stay valid as long as it
            // exists, hence the statics.
            static int argc = 1;
            static char name[] = "ising-batch";
            static char* argv[] = {name, nullptr};
            application.emplace(argc, argv);
        }
        picture->write(drawFigure(*figure, options.exact, options.format));
        // Reached only when drawing and writing did not throw, so an incomplete picture is never
        // committed.
        picture->commit();
    } catch (const std::exception& failure) {
        errors << "ising-batch plot: " << failure.what() << "\n";
        return ExitFailure;
    }
    return 0;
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

}  // namespace ising::plot
