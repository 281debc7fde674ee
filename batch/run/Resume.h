#pragma once
// --output FILE of the run command, and --resume: going on with what an interrupted
// run of the same command line left in FILE's temporary.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <optional>

#include "batch/files/AtomicFile.h"
#include "batch/files/RunRecord.h"
#include "batch/files/SeriesStore.h"
#include "batch/run/Checkpoints.h"
#include "batch/run/Report.h"
#include "batch/run/RunOptions.h"

namespace ising::batch::run {

// The run record that a run with these options keeps beside its output (empty
// without --seed: such a run cannot be resumed).
std::string runRecordOf(const RunOptions& options);

// Whether a running run holds the temporary at `path` (its lock is taken); opens
// only a regular file, never follows a link, and changes nothing.
bool heldByARun(const std::string& path);

// The identity of a run's checkpoints: a digest of its record's settings, its
// number of points and its shard ("K/M").
std::uint64_t checkpointIdentityOf(const std::map<std::string, std::string>& settings, std::size_t points,
                                   const std::optional<std::string>& shard);

// The options a run record keeps (the options of the run's identity) read again,
// with `output` as --output, to know the run's points; none when this program
// cannot read them.
std::optional<RunOptions> optionsOfRecord(const files::RunRecord& record, const std::string& output);

// Before anything is opened: what an interrupted run left beside --output FILE is
// never thrown away unasked. Its run record of the same command line makes this
// run go on with it (options.resume is set, and a line on standard error says
// so); one of another command line or program version refuses the run naming the
// difference and --restart, which discards it. Left-over series side files that
// this run does not go on with refuse it the same way. Nothing is changed.
// Returns whether the run goes on from an interrupted one without --resume.
bool resolveLeftovers(RunOptions& options);

// Opens --output FILE. With --resume, goes on with the temporary an interrupted
// run left once its run record and its lines show that they belong to this command
// line; without, discards it (and says so). Returns the number of lines (header
// included) already there. Throws cli::UsageError for what refuses the command line.
std::size_t openOutput(const RunOptions& options, const Report& report, std::optional<files::AtomicOutputFile>& file);

// Opens --series FILE, after openOutput has found the `lines` an interrupted run
// left (0: none, or a fresh start): keeps the side files of their points, or begins
// afresh. Throws cli::UsageError for what refuses the command line (a FILE that
// cannot be written; side files missing for rows written or short of what their
// points' checkpoints say), before it changes any side file.
// With `checkpointed` (the points that go on from checkpoints), their side files
// stay too, under the names their points go on with.
void openSeries(const RunOptions& options, std::size_t lines, std::optional<files::SeriesStore>& series,
                const std::vector<files::SeriesStore::Checkpointed>& checkpointed = {});

// Opens the checkpoints of a run with --output FILE and --seed, after openOutput
// has found the `lines` an interrupted run left. With --resume, checks those of
// the points still to run and returns what they say of their points' series,
// refusing (cli::UsageError) one that is damaged, of another run or of another
// version, and changes nothing (keepCheckpoints() tidies up once everything else
// has been checked too); without, removes what an earlier run left. A run without
// --seed has none.
std::vector<files::SeriesStore::Checkpointed> openCheckpoints(const RunOptions& options,
                                                              const files::AtomicOutputFile& file, std::size_t lines,
                                                              std::optional<Checkpoints>& checkpoints);
// Removes the checkpoints a resumed run does not need: those of the rows written.
void keepCheckpoints(const RunOptions& options, std::size_t lines, const Checkpoints& checkpoints);

}  // namespace ising::batch::run
