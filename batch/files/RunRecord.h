#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ising::batch::files {

// The run record: what a run with --seed was asked for, kept in a small text file
// beside its output (for --resume beside the temporary file, for merge beside a
// shard's file), so that the output itself stays plain CSV. One "key=value" per
// line after the first line: the record's format and the program's version that
// wrote it, every option that shapes the output as given, the number of points and
// the shard; a completed shard adds its number of rows and the digest of its file.
// While a run goes on, the record beside its temporary also lists the digest of
// every line of the temporary ("line=..."), each written before its line, so that
// --resume can tell the rows the run wrote from rows changed since.
//
//   ising-batch run record
//   format=3
//   program=1.1.0
//   --seed=7
//   --size=32
//   --temperatures=2:2.6:0.05
//   points=13
//   shard=1/4
//   rows=3
//   digest=5b1c0e9a7d3f2e61
//   series_file=part-1.h5          (with --series)
//   series_digest=0c3e5a7b9d1f2a4c
inline constexpr std::string_view RecordFirstLine = "ising-batch run record";

// The format of the records and of the output they vouch for. It goes up whenever
// the same command line would give other numbers (a changed algorithm or stream)
// or other files, so that what an older program left is neither resumed nor
// merged with what this one writes. Records before the first format had none.
// Format 3: the study columns after `point`, and Wolff sweeps that count their
// clusters from the later calibrating sweeps only (a seed gives other Wolff numbers).
// Format 4: a run without --field runs at H = 0 (it ran at H = 1), and its record
// says --field=0.
// Format 5: the checkerboard on one bit per spin, its random bits drawn lazily (a
// seed gives other checkerboard numbers).
// Format 6 (1.2.0): the column converged after the study columns, and a finished
// point's checkpoint keeps the verdict. The checkerboard of the triangular, honeycomb
// and cubic lattices on one bit per spin (a seed gives other numbers there). Series
// side files keep each sweep's Fourier power F.
inline constexpr int RecordFormat = 6;

struct RunRecord {
    std::optional<int> format;                    // none: written before formats were kept
    std::string program;                          // the version that wrote it, if said
    std::map<std::string, std::string> settings;  // everything but format, program, rows and digest
    std::optional<std::uint64_t> rows;
    std::optional<std::string> digest;
    std::vector<std::string> lines;  // the ledger of a running run's temporary, in order
    // A completed shard with --series: its series file (a name beside the shard's
    // file, or an absolute path) and the digest of its bytes.
    std::optional<std::string> seriesFile;
    std::optional<std::string> seriesDigest;
};

// The lines of a run's settings: the options that shape the output as given
// (name -> value), the number of points and, for a shard, "K/M".
std::string settingsText(const std::map<std::string, std::string>& settings, std::size_t points,
                         const std::optional<std::string>& shard);

// The record of a run before its rows: first line, format, program and settingsText.
std::string recordText(const std::map<std::string, std::string>& settings, std::size_t points,
                       const std::optional<std::string>& shard);

// Whether `text` starts as a run record does (a file this program wrote).
bool isRunRecord(std::string_view text);

// Why a record of another format cannot be taken up ("... was written by
// ising-batch 0.9 (run record format 1); this is ising-batch 1.0 (format 2), whose
// numbers may differ"), naming it as `what`; empty for a record of this format.
std::string formatMismatch(const RunRecord& record, const std::string& what);

// Large enough for any run record this program writes, and for the record beside
// a running run's temporary with its ledger (a line each of a million rows).
inline constexpr std::size_t RecordLimit = 1 << 20;
inline constexpr std::size_t LedgerRecordLimit = 64 << 20;

// The ledger entry of one line of a running run's temporary.
std::string ledgerEntry(const std::string& lineDigest);

// What a completed shard adds to its record (with its series file, when it has one:
// name and digest).
std::string recordTail(std::uint64_t rows, const std::string& digest,
                       const std::optional<std::pair<std::string, std::string>>& series = std::nullopt);

// Reads a record; none when `text` is not one. With `cutAllowed`, a last line
// without its line end (a run ended while it wrote its ledger) is left out.
std::optional<RunRecord> parseRecord(std::string_view text, bool cutAllowed = false);

// The settings in which `theirs` and `ours` differ (keys in `ignore` aside), one
// text each, e.g. "--size: 8 in the interrupted run, 6 here".
std::vector<std::string> settingDifferences(const std::map<std::string, std::string>& theirs,
                                            const std::map<std::string, std::string>& ours,
                                            const std::string& inTheirs, const std::string& inOurs,
                                            const std::vector<std::string>& ignore = {});

// The texts joined with "; ".
std::string joined(const std::vector<std::string>& texts);

}  // namespace ising::batch::files
