/*
 * Turns a command's arguments into calls on registered callbacks, and what goes wrong into
 * messages and exit statuses. Options are registered first through the chained setters; parse then
 * walks the arguments once, left to right, and runs each callback as soon as its option is met.
 * Callbacks that ran before a bad argument have therefore already had their effect when the
 * UsageError leaves parse. The conversion helpers throw the same UsageError with the option named,
 * so a body run inside guarded can let it pass and end as Refused.
 */
#include "batch/cli/CommandLine.h"

#include "core/Failure.h"
#include "core/TextConversions.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>
#include <ostream>

namespace ising::batch::cli {

// Registering a name again replaces its earlier reader. The same holds for flags.
CommandLine& CommandLine::value(const std::string& name, ValueReader read) {
    values_[name] = std::move(read);
    return *this;
}

CommandLine& CommandLine::flag(const std::string& name, std::function<void()> set) {
    flags_[name] = std::move(set);
    return *this;
}

CommandLine& CommandLine::excludes(const std::string& first, const std::string& second) {
    exclusions_.emplace_back(first, second);
    return *this;
}

CommandLine& CommandLine::arguments(std::function<void(const std::string&)> take) {
    take_ = std::move(take);
    return *this;
}

// Expects a registered name: parse has checked it, otherwise at() below would throw
// std::out_of_range instead of a UsageError.
void CommandLine::read(const std::string& name, const std::string& value) {
    if (const auto earlier = given_.find(name); earlier != given_.end())
        throw UsageError(name + ": given more than once ('" + earlier->second + "' and '" + value + "')");
    for (const auto& [first, second] : exclusions_) {
        // The partner of name in this pair, or name itself when the pair does not concern it. One
        // declared pair thus covers both orders on the command line: whichever option comes second
        // is refused.
        const std::string& other = name == first ? second : name == second ? first : name;
        if (other != name && given_.count(other))
            throw UsageError(name + " '" + value + "': cannot be combined with " + other);
    }
    values_.at(name)(name, value);
    // Recorded after the reader has returned, so an option whose reader threw does not count as
    // given.
    given_[name] = value;
}

// Always throws; parse relies on that to keep unregistered names from reaching read. The message
// quotes the whole argument, but the suggestion is sought for the name alone, since the text after
// '=' would add to the edit distance.
void CommandLine::unknown(const std::string& argument, const std::string& name) const {
    std::vector<std::string> known{"--help"};
    for (const auto& entry : values_) known.push_back(entry.first);
    for (const auto& entry : flags_) known.push_back(entry.first);
    const std::string closest = closestName(name, known);
    throw UsageError("unknown option '" + argument + "'" + (closest.empty() ? "" : " (did you mean " + closest + "?)"));
}

std::vector<std::string> CommandLine::names() const {
    std::vector<std::string> names{"--help"};
    for (const auto& [name, read] : values_) names.push_back(name);
    for (const auto& [name, set] : flags_) names.push_back(name);
    std::sort(names.begin(), names.end());
    return names;
}

// Returns whether help was asked for. Parsing goes on after --help, so a bad argument behind it
// still throws and the callbacks still run.
bool CommandLine::parse(const std::vector<std::string>& arguments) {
    bool help = false;
    std::map<std::string, bool> flagsGiven;
    for (std::size_t k = 0; k < arguments.size(); ++k) {
        const std::string& argument = arguments[k];
        if (argument == "--help" || argument == "-h") {
            help = true;
            continue;
        }
        // A lone "-" is no option: it goes to take_ when there is one, and otherwise falls through
        // to be reported as an unknown option.
        const bool option = argument.size() > 1 && argument[0] == '-';
        if (!option && (take_ || argument != "-")) {
            if (!take_) throw UsageError("unexpected argument '" + argument + "'");
            take_(argument);
            continue;
        }
        std::string name = argument;
        std::optional<std::string> value;
        // Only names starting with "--" are split, at the first '=': "--a=b=c" gives the value
        // "b=c", and "--a=" gives an empty value, which is not a missing one.
        if (const auto equals = argument.find('='); argument.rfind("--", 0) == 0 && equals != std::string::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
        }
        if (name == "--help") throw UsageError(name + ": takes no value");
        if (const auto flag = flags_.find(name); flag != flags_.end()) {
            if (value) throw UsageError(name + ": takes no value");
            if (flagsGiven[name]) throw UsageError(name + ": given more than once");
            flagsGiven[name] = true;
            flag->second();
            continue;
        }
        if (!values_.count(name)) unknown(argument, name);
        if (!value) {
            if (k + 1 >= arguments.size()) throw UsageError(name + ": a value is missing");
            // The next argument is taken whatever it looks like, so a value may start with '-', as
            // a negative number does. Advancing k keeps it from being read again as an option.
            value = arguments[++k];
        }
        read(name, *value);
    }
    return help;
}

namespace {

// Levenshtein distance, for names of a few dozen letters.
std::size_t editDistance(const std::string& a, const std::string& b) {
    // One row of the distance table is enough: before round i, row[j] is the distance from the
    // first i - 1 letters of a to the first j of b. The entry up and to the left is overwritten a
    // step too early, so diagonal keeps it.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

std::string closestName(const std::string& name, const std::vector<std::string>& known) {
    // What the name starts first ("--temp": --temperature or --temperatures), then
    // a misspelling.
    std::vector<std::string> starting;
    // More than two letters are asked for because "--" alone would start every long option.
    for (const std::string& candidate : known)
        if (name.size() > 2 && candidate.size() > name.size() && candidate.rfind(name, 0) == 0)
            starting.push_back(candidate);
    std::sort(starting.begin(), starting.end());
    // Four or more matches would say little, so they are passed over for the closest spelling.
    if (!starting.empty() && starting.size() <= 3) {
        std::string names = starting.front();
        for (std::size_t k = 1; k < starting.size(); ++k)
            names += (k + 1 == starting.size() ? " or " : ", ") + starting[k];
        return names;
    }
    std::string best;
    // Swapped neighbours cost two edits, so "--widht" still finds "--width". The strict comparison
    // below keeps the earlier candidate on a tie; with none near enough the result is empty and
    // unknown leaves out its hint.
    std::size_t bestDistance = 3;  // at most two letters off
    for (const std::string& candidate : known) {
        const std::size_t distance = editDistance(name, candidate);
        if (distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best;
}

ExitStatus printHelp(const std::string& text, const std::string& command, std::ostream& out, std::ostream& errors) {
    // Cleared so that a value left by an earlier call is not reported as the cause; the flush
    // brings a failure of the buffered write to light before the stream is tested. A stream may
    // fail without setting errno, hence the fallback to EIO.
    errno = 0;
    out << text << std::flush;
    if (out) return ExitStatus::Done;
    const int error = errno != 0 ? errno : EIO;
    errors << command << ": cannot write standard output: " << std::strerror(error) << "\n";
    return ExitStatus::Failed;
}

// The suffix must be given in lower case, since only the text is lowered. The cast matters because
// std::tolower is undefined for negative char values.
bool endsWithIgnoringCase(const std::string& text, const std::string& suffix) {
    if (text.size() < suffix.size()) return false;
    for (std::size_t k = 0; k < suffix.size(); ++k)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - suffix.size() + k])) != suffix[k]) return false;
    return true;
}

// Always throws: lengthOption ends in a call to it without returning a value.
void refuse(const std::string& option, const std::string& value, const std::string& why) {
    throw UsageError(option + " '" + value + "': " + why);
}

PictureKind pictureKindOf(const std::string& option, const std::string& name) {
    if (endsWithIgnoringCase(name, ".svg")) return PictureKind::Svg;
    if (endsWithIgnoringCase(name, ".pdf")) return PictureKind::Pdf;
    if (!endsWithIgnoringCase(name, ".png")) refuse(option, name, "the picture's name must end in .png, .svg or .pdf");
    return PictureKind::Png;
}

// Gives the length in points, 72 to the inch: "8.6cm" is 8.6 * 72 / 2.54, about 243.8. A bare "cm"
// has no number before its unit and ends at the last refusal.
double lengthOption(const std::string& option, const std::string& value) {
    static const std::pair<const char*, double> units[] = {{"cm", 72.0 / 2.54}, {"mm", 7.2 / 2.54}, {"in", 72.0}, {"pt", 1.0}};
    for (const auto& [unit, points] : units)
        if (value.size() > 2 && endsWithIgnoringCase(value, unit)) {
            const std::string number = value.substr(0, value.size() - 2);
            const double length = realOption(option, value, number) * points;
            // The 1e-9 keeps exactly 1 cm or 1 m from being refused through rounding in the
            // conversion. Written as a negation, the test also refuses NaN.
            if (!(length >= 72.0 / 2.54 - 1e-9 && length <= 7200.0 / 2.54 + 1e-9))
                refuse(option, value, "the length must be from 1 cm to 1 m");
            return length;
        }
    refuse(option, value, "a length needs its unit: cm, mm, in or pt (e.g. 8.6cm)");
}

// Needs at least one panel, because back() of an empty vector is undefined.
std::string pictureShapeHelp(const std::vector<std::string>& panels) {
    const std::string indent(22, ' ');
    std::string names, line = indent;
    for (const std::string& panel : panels) {
        // Compares addresses, not names, to find the last panel, so the loop must go by reference.
        const std::string item = panel + (&panel == &panels.back() ? "" : ",");
        if (line.size() > indent.size() && line.size() + item.size() + 1 > 84) {
            names += line + "\n";
            line = indent;
        }
        line += (line.size() > indent.size() ? " " : "") + item;
    }
    names += line + "\n";
    return "  --panel NAMES       only these panels (names separated by commas):\n" + names +
           "                                                                e.g. --panel " + panels.back() + "\n"
           "  --width LENGTH      the picture's width, in cm, mm, in or pt: a journal's column\n"
           "                      is 8.6cm, its page 17.8cm (the picture is then vector text\n"
           "                      at that size in SVG and PDF, 300 dots an inch in PNG, the\n"
           "                      legend below the panels)                e.g. --width 8.6cm\n"
           "  --height LENGTH     its height (default: each panel three quarters as high as\n"
           "                      wide, with the legend below)            e.g. --height 6cm\n"
           "  --font-size POINTS  the size of its smallest text, the ticks' (default 8 with a\n"
           "                      width or height)                        e.g. --font-size 9\n";
}

// The readers hold shape by reference, so it must outlive the parsing; the panel names are copied.
void pictureShapeOptions(CommandLine& line, PictureShape& shape, const std::vector<std::string>& panels) {
    line.value("--width", [&shape](const std::string& name, const std::string& v) { shape.width = lengthOption(name, v); })
        .value("--height", [&shape](const std::string& name, const std::string& v) { shape.height = lengthOption(name, v); })
        .value("--font-size",
               [&shape](const std::string& name, const std::string& v) {
                   const double size = realOption(name, v, v);
                   if (!(size >= 4.0 && size <= 40.0)) refuse(name, v, "the font size must be from 4 to 40 points");
                   shape.fontSize = size;
               })
        .value("--panel", [&shape, panels](const std::string& name, const std::string& v) {
            std::size_t start = 0;
            // The bound is <= so that an empty item counts too: "a," gives "a" and then "", which
            // is refused unless it is a known panel. After the last item start is v.size() + 1,
            // which ends the loop.
            while (start <= v.size()) {
                const std::size_t comma = std::min(v.find(',', start), v.size());
                const std::string panel = v.substr(start, comma - start);
                if (std::ranges::find(panels, panel) == panels.end()) {
                    std::string known;
                    for (const std::string& p : panels) known += (known.empty() ? "" : ", ") + p;
                    refuse(name, v, "no panel '" + panel + "'; the panels are " + known);
                }
                // A panel named twice is kept once, at its first place.
                if (std::ranges::find(shape.panels, panel) == shape.panels.end()) shape.panels.push_back(panel);
                start = comma + 1;
            }
        });
}

// A failure of the text conversions quotes the text it read; when that is the
// whole value, the message names the option and lets the failure quote it.
void refuseConversion(const std::string& option, const std::string& value, const std::exception& failure) {
    // For "abcm", lengthOption converts only "ab", so a failure quoting 'ab' does not hold the
    // whole value and refuse adds it.
    const std::string why = failure.what();
    if (why.find("'" + value + "'") != std::string::npos) throw UsageError(option + ": " + why);
    refuse(option, value, why);
}

// Both bounds are allowed values; rangeText is the whole reason shown when the number lies outside
// them.
std::int32_t integerOption(const std::string& option, const std::string& value, std::int32_t lowest,
                           std::int32_t highest, const std::string& rangeText) {
    std::int32_t number = 0;
    try {
        number = integerFromText(value);
    } catch (const Failure& failure) {
        refuseConversion(option, value, failure);
    }
    if (number < lowest || number > highest) refuse(option, value, rangeText);
    return number;
}

// Converts value but names whole in the message, so that a length is quoted with its unit. Ranges
// are left to the caller.
double realOption(const std::string& option, const std::string& whole, const std::string& value) {
    try {
        return realFromText(value);
    } catch (const Failure& failure) {
        refuseConversion(option, whole, failure);
    }
}

// Handlers are tried in order, so std::exception must stay last: placed earlier it would catch any
// refusal derived from it and return Failed instead of Refused.
int guarded(const std::string& command, std::ostream& errors, const std::function<ExitStatus()>& body) {
    try {
        return static_cast<int>(body());
    } catch (const UsageError& refusal) {
        errors << command << ": " << refusal.what() << "\nTry '" << command << " --help'.\n";
        return static_cast<int>(ExitStatus::Refused);
    } catch (const Refusal& refusal) {
        errors << command << ": " << refusal.what() << "\n";
        return static_cast<int>(ExitStatus::Refused);
    } catch (const std::exception& failure) {
        errors << command << ": " << failure.what() << "\n";
        return static_cast<int>(ExitStatus::Failed);
    }
}

}  // namespace ising::batch::cli
