#pragma once
// The command-line layer of ising-batch's commands (run, merge, plot): named
// options as --name VALUE or --name=VALUE, each at most once, flags, file names,
// --help, a hint for misspelled options, one set of exit statuses and one place
// where failures become them.
#include <functional>
#include <iosfwd>
#include <map>
#include <stdexcept>
#include <optional>
#include <string>
#include <vector>

namespace ising::batch::cli {

// The exit status of every command.
enum class ExitStatus : int {
    Done = 0,     // done
    Failed = 1,   // the work failed (or was incomplete)
    Refused = 2,  // the command line or its input was refused before any work
};

// A command line that cannot be run: exit status 2, and a pointer to --help.
// what() starts with the option concerned and quotes the value once.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Input that cannot be used (a file, a record): exit status 2.
class Refusal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One command's options. Readers run as the arguments are read, in their order,
// and may throw UsageError.
class CommandLine {
public:
    using ValueReader = std::function<void(const std::string& name, const std::string& value)>;

    // An option that takes a value.
    CommandLine& value(const std::string& name, ValueReader read);
    // An option without a value.
    CommandLine& flag(const std::string& name, std::function<void()> set);
    // Two options that may not both be given.
    CommandLine& excludes(const std::string& first, const std::string& second);
    // Arguments that are not options (file names) go to `take`; without it they are
    // refused. A lone "-" is such an argument.
    CommandLine& arguments(std::function<void(const std::string&)> take);

    // Reads the arguments (without the program's and the command's names). Returns
    // whether --help (or -h) was among them. Throws UsageError.
    bool parse(const std::vector<std::string>& arguments);

    // Every option it reads (value options and flags, with --help), sorted.
    std::vector<std::string> names() const;

    // The value options given, name -> value as given.
    const std::map<std::string, std::string>& given() const { return given_; }

private:
    void read(const std::string& name, const std::string& value);
    [[noreturn]] void unknown(const std::string& argument, const std::string& name) const;

    std::map<std::string, ValueReader> values_;
    std::map<std::string, std::function<void()>> flags_;
    std::vector<std::pair<std::string, std::string>> exclusions_;
    std::function<void(const std::string&)> take_;
    std::map<std::string, std::string> given_;
};

// The known names that `name` starts (up to three, "A, B or C"), else the one
// closest to it when it is near enough to be a misspelling (at most two letters
// off); empty otherwise.
std::string closestName(const std::string& name, const std::vector<std::string>& known);

// Writes a command's help to `out`: Done, or Failed (with a message on `errors`
// naming `command`) when it cannot be written.
ExitStatus printHelp(const std::string& text, const std::string& command, std::ostream& out,
                     std::ostream& errors);

// Whether `text` ends in `suffix` (given in lower case), in any case: "A.PNG", ".png".
bool endsWithIgnoringCase(const std::string& text, const std::string& suffix);

// The kinds of picture the commands draw, by the name's ending.
enum class PictureKind { Png, Svg, Pdf };

// A picture's name given to `option`: it must end in .png, .svg or .pdf (any
// case); refused otherwise.
PictureKind pictureKindOf(const std::string& option, const std::string& name);

// What the picture options of plot and fss ask for: the kind, the physical size
// (in points, 1/72 inch), the size of the smallest text and the panels to draw.
struct PictureShape {
    PictureKind kind = PictureKind::Png;
    std::optional<double> width, height;  // none: the panels' own size in pixels
    std::optional<double> fontSize;
    std::vector<std::string> panels;  // by name, in the order given; none: all
};

// A length such as "8.6cm", "86mm", "3.4in" or "244pt", in points. Refused
// without a unit, or outside 1 cm to 1 m.
double lengthOption(const std::string& option, const std::string& value);

// Adds --width, --height, --font-size and --panel (names separated by commas) to
// `line`, read into `shape`; each panel's name must be one of `panels`.
void pictureShapeOptions(CommandLine& line, PictureShape& shape, const std::vector<std::string>& panels);
// Those options' lines of a command's help, with its panels' names.
std::string pictureShapeHelp(const std::vector<std::string>& panels);

// Refuses an option's value: UsageError "OPTION 'VALUE': WHY".
[[noreturn]] void refuse(const std::string& option, const std::string& value, const std::string& why);

// Refuses a value that a text conversion failed on (ising::Failure): a failure
// that quotes the whole value is named after the option, others quote the value.
[[noreturn]] void refuseConversion(const std::string& option, const std::string& value, const std::exception& failure);

// An option's value as Integer text within [lowest, highest]; refused with
// `rangeText` outside it.
std::int32_t integerOption(const std::string& option, const std::string& value, std::int32_t lowest,
                           std::int32_t highest, const std::string& rangeText);

// `value`, a part of the option's value `whole` (or all of it), as Real text.
double realOption(const std::string& option, const std::string& whole, const std::string& value);

// Runs a command's body and turns what it throws into its exit status, the
// message on `errors` after "COMMAND: ": UsageError gives Refused and a line
// "Try 'COMMAND --help'.", Refusal gives Refused, anything else Failed.
int guarded(const std::string& command, std::ostream& errors, const std::function<ExitStatus()>& body);

}  // namespace ising::batch::cli
