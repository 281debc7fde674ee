/*
 * Writes and reads the text record of a run, one key=value line each after a fixed first line. The
 * text is built in pieces meant to be put end to end: the head with format, program and settings,
 * then one entry per line digest, then a tail with the row count and digests. The parser takes the
 * pieces back by key, not by position, and can accept a text whose last line was cut off. Two more
 * functions put into words how a record differs from the present program or settings.
 */
#include "batch/files/RunRecord.h"

#include <algorithm>

#include "core/Version.h"

namespace ising::batch::files {

namespace {

// Values are kept on one line: backslash, line feed and carriage return escaped.
std::string escaped(const std::string& value) {
    // Escaping the backslash too is what makes this reversible: a line feed becomes the two
    // characters \n, while a backslash followed by an n becomes \\n.
    std::string text;
    for (const char c : value) {
        if (c == '\\')
            text += "\\\\";
        else if (c == '\n')
            text += "\\n";
        else if (c == '\r')
            text += "\\r";
        else
            text += c;
    }
    return text;
}

// Undoes escaped(). None for what it never writes: a backslash at the very end or before any
// character but a backslash, n or r.
std::optional<std::string> unescaped(std::string_view text) {
    std::string value;
    for (std::size_t k = 0; k < text.size(); ++k) {
        if (text[k] != '\\') {
            value += text[k];
            continue;
        }
        // Steps onto the character after the backslash, which the loop then skips, so that the
        // second of two backslashes does not start an escape of its own.
        if (++k == text.size()) return std::nullopt;
        if (text[k] == '\\')
            value += '\\';
        else if (text[k] == 'n')
            value += '\n';
        else if (text[k] == 'r')
            value += '\r';
        else
            return std::nullopt;
    }
    return value;
}

// Only the value is escaped; a key must hold no '=' or line end and must not be empty, or
// parseRecord() would split the line elsewhere or refuse it.
std::string keyLine(const std::string& key, const std::string& value) { return key + "=" + escaped(value) + "\n"; }

}  // namespace

// The map hands out its options sorted by key, so equal settings give equal text in whatever order
// they were given. Format and program version are left to recordText(), which keeps this text
// independent of them.
std::string settingsText(const std::map<std::string, std::string>& settings, std::size_t points,
                         const std::optional<std::string>& shard) {
    std::string text;
    for (const auto& [option, value] : settings) text += keyLine(option, value);
    text += keyLine("points", std::to_string(points));
    if (shard) text += keyLine("shard", *shard);
    return text;
}

std::string recordText(const std::map<std::string, std::string>& settings, std::size_t points,
                       const std::optional<std::string>& shard) {
    return std::string(RecordFirstLine) + "\n" + keyLine("format", std::to_string(RecordFormat)) +
           keyLine("program", programVersion()) + settingsText(settings, points, shard);
}

bool isRunRecord(std::string_view text) {
    // The order matters: substr throws for a start beyond the end, and the first comparison rules
    // out a text that short. A text that ends right after the first line's words gives an empty
    // piece and is no record.
    return text.substr(0, RecordFirstLine.size()) == RecordFirstLine && text.substr(RecordFirstLine.size(), 1) == "\n";
}

// May be repeated in a record: parseRecord() gathers these entries in their order, where the keys
// of the tail hold one value each.
std::string ledgerEntry(const std::string& lineDigest) { return keyLine("line", lineDigest); }

std::string recordTail(std::uint64_t rows, const std::string& digest,
                       const std::optional<std::pair<std::string, std::string>>& series) {
    std::string text = keyLine("rows", std::to_string(rows)) + keyLine("digest", digest);
    if (series) text += keyLine("series_file", series->first) + keyLine("series_digest", series->second);
    return text;
}

std::optional<RunRecord> parseRecord(std::string_view text, bool cutAllowed) {
    if (!isRunRecord(text)) return std::nullopt;
    // Drops a last line without its line end, so "rows=12" cut from "rows=1234" is not taken for a
    // count. isRunRecord() has found the first line's end, so rfind() always finds one and the
    // first line stays whole for the removal below.
    if (cutAllowed) text = text.substr(0, text.rfind('\n') + 1);
    text.remove_prefix(RecordFirstLine.size() + 1);
    RunRecord record;
    while (!text.empty()) {
        const auto end = text.find('\n');
        if (end == std::string_view::npos) return std::nullopt;  // cut short
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        // Splits at the first '=', so a value may hold more of them: "a=b=c" is key "a" with value
        // "b=c".
        const auto equals = line.find('=');
        if (equals == std::string_view::npos || equals == 0) return std::nullopt;
        const std::string key(line.substr(0, equals));
        const auto value = unescaped(line.substr(equals + 1));
        if (!value) return std::nullopt;
        if (key == "rows") {
            // Digits only, as stoull would take a sign or leading blanks and throw on an empty
            // text. Eighteen digits stay below 10^18, which fits 64 bits.
            if (value->empty() || value->size() > 18 || value->find_first_not_of("0123456789") != std::string::npos)
                return std::nullopt;
            record.rows = std::stoull(*value);
        } else if (key == "digest") {
            record.digest = *value;
        } else if (key == "line") {
            record.lines.push_back(*value);
        } else if (key == "series_file") {
            record.seriesFile = *value;
        } else if (key == "series_digest") {
            record.seriesDigest = *value;
        } else if (key == "format") {
            // Six digits at most keep stoi within int. A second format line is refused, whereas
            // for rows, program and the digests the last one counts.
            if (value->empty() || value->size() > 6 || value->find_first_not_of("0123456789") != std::string::npos ||
                record.format)
                return std::nullopt;
            record.format = std::stoi(*value);
        } else if (key == "program") {
            // Any other key is a setting, "points" and "shard" among them. emplace() keeps the
            // first value and reports a repeat, which makes the record invalid.
            record.program = *value;
        } else if (!record.settings.emplace(key, *value).second) {
            return std::nullopt;
        }
    }
    return record;
}

std::string formatMismatch(const RunRecord& record, const std::string& what) {
    // An empty text means that the formats agree. A record without a format equals no number and
    // so always counts as different, even if it names its program.
    if (record.format == RecordFormat) return "";
    const std::string writer = record.program.empty() ? "an older ising-batch" : "ising-batch " + record.program;
    const std::string format =
        record.format ? "run record format " + std::to_string(*record.format) : "a run record without a format";
    return what + " was written by " + writer + " (" + format + "); this is ising-batch " + programVersion() +
           " (format " + std::to_string(RecordFormat) + "), whose numbers may differ";
}

std::vector<std::string> settingDifferences(const std::map<std::string, std::string>& theirs,
                                            const std::map<std::string, std::string>& ours,
                                            const std::string& inTheirs, const std::string& inOurs,
                                            const std::vector<std::string>& ignore) {
    // Joins both sides by key. A key that one side lacks stays nullopt there, which equals no
    // value, so an option given on one side only is reported too.
    std::map<std::string, std::pair<std::optional<std::string>, std::optional<std::string>>> both;
    for (const auto& [key, value] : theirs) both[key].first = value;
    for (const auto& [key, value] : ours) both[key].second = value;
    // A flag (--series-discarded) is kept without a value: given or not.
    const auto shown = [](const std::optional<std::string>& value) {
        return !value ? std::string("not given") : value->empty() ? std::string("given") : "'" + *value + "'";
    };
    std::vector<std::string> differences;
    for (const auto& [key, values] : both) {
        if (values.first == values.second || std::find(ignore.begin(), ignore.end(), key) != ignore.end()) continue;
        // With "in the file" and "here" as the two phrases, a size of 64 against 128 reads: size:
        // '64' in the file, '128' here.
        differences.push_back(key + ": " + shown(values.first) + " " + inTheirs + ", " + shown(values.second) + " " +
                              inOurs);
    }
    return differences;
}

std::string joined(const std::vector<std::string>& texts) {
    std::string text;
    // The separator depends on the text so far, so "a" and "b" give "a; b" and an empty list gives
    // an empty text.
    for (const std::string& part : texts) text += (text.empty() ? "" : "; ") + part;
    return text;
}

}  // namespace ising::batch::files
