#pragma once
// The series file of a run while the run goes. Each running point writes its kept
// sweeps to a side file of its own through a small buffer (in .FILE.partial.d/
// beside FILE: <index>.part, renamed to <index> once the point is done), so memory
// stays bounded however long the series. At the end FILE is built from the side
// files in point order into its temporary (.FILE.partial, locked while the run
// lives) and renamed onto FILE. Since FILE is made in one go from what the points
// left, a run resumed after any interruption gives the very bytes of one never
// interrupted: the side files of the points whose rows were written are complete,
// and the other points run again.
#include <cstdint>
#include <cstring>
#include <iterator>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "batch/files/Digest.h"
#include "batch/files/OutputTarget.h"
#include "batch/files/SeriesFile.h"

namespace ising::batch::files {

// The list of the complete side files' digests in the side folder: a line
// INDEX=DIGEST each, added as each point finishes; the files of the rows a resumed
// run keeps, and every file the series is built from, must match theirs.
inline constexpr const char* SideDigests = "digests";

// A kept sweep's record in a side file, in words of int32: E, M, and the bytes of F
// as the series file keeps it (a float), in the machine's order (side files never
// leave it).
inline constexpr std::size_t SideWords = 3;
inline constexpr std::size_t SideRecordBytes = SideWords * sizeof(std::int32_t);
static_assert(sizeof(float) == sizeof(std::int32_t));

class SeriesStore {
public:
    // One running point's side file. add() keeps every `every`-th of the values
    // given; finish() makes the side file complete. Without finish() the partial
    // side file goes when the recorder does. Throws std::runtime_error.
    class Recorder {
    public:
        // How far a recorder had come: the bytes in its side file, the sweeps
        // seen since the last one kept, and the digest of those bytes (its state,
        // which goes on with the bytes after them).
        struct Position {
            std::uint64_t bytes = 0;
            std::int32_t seen = 0;
            std::uint64_t digest = Digest().value();
        };
        // A new side file, or (with `from`) the side file of a checkpointed point,
        // cut back to where its checkpoint was taken once the bytes before match
        // the checkpoint's digest (else FileError). finish() adds the complete
        // side file's digest to the folder's list of them (SideDigests) before the
        // side file takes its final name.
        Recorder(Folder folder, std::size_t index, std::int32_t every, const Position* from = nullptr);
        ~Recorder();
        Recorder(const Recorder&) = delete;
        Recorder& operator=(const Recorder&) = delete;
        // A sweep's E, M and Fourier power F (see SeriesFile.h).
        void add(std::int64_t energy, std::int64_t magnetisation, double fourierPower) {
            if (++seen_ < every_) return;
            seen_ = 0;
            std::int32_t record[SideWords] = {static_cast<std::int32_t>(energy), static_cast<std::int32_t>(magnetisation)};
            const auto power = static_cast<float>(fourierPower);
            std::memcpy(record + 2, &power, sizeof power);
            buffer_.insert(buffer_.end(), std::begin(record), std::end(record));
            if (buffer_.size() == buffer_.capacity()) flush();
        }
        // From the next value on, every `every`-th is counted afresh: the first
        // measured sweep after the discarded ones, which are kept on their own count.
        void restartCount() { seen_ = 0; }
        void finish();
        std::int32_t every() const { return every_; }
        // Everything so far on disk; where a checkpoint takes the recorder up again.
        // From then on the side file outlives the recorder, for its checkpoint.
        Position checkpoint();

    private:
        void flush();
        Folder folder_;
        std::string partialName_, completeName_, partial_;
        int fd_ = -1;
        std::int32_t every_, seen_ = 0;
        bool checkpointed_ = false;
        std::vector<std::int32_t> buffer_;  // records of SideWords
        Digest digest_;  // of the bytes written
    };

    // Opens FILE's temporary and side folder. Refuses (OutputRefused) what --output
    // refuses, and a FILE that another run is writing.
    // `valuesOf(index)`: the kept values of point `index` (points may differ in it),
    // its discarded sweeps' (SeriesPoint::discarded) included.
    SeriesStore(const std::string& path, std::function<std::uint64_t(std::size_t index)> valuesOf, std::int32_t every);
    SeriesStore(const std::string& path, std::uint64_t valuesPerPoint, std::int32_t every)
        : SeriesStore(path, [valuesPerPoint](std::size_t) { return valuesPerPoint; }, every) {}
    ~SeriesStore();
    SeriesStore(const SeriesStore&) = delete;
    SeriesStore& operator=(const SeriesStore&) = delete;

    // What the checkpoint of a point still to run says of its side file: a finished
    // point's is complete; a running point's holds at least `bytes` (it is cut back
    // to them when the point goes on).
    struct Checkpointed {
        std::size_t index = 0;
        bool finished = false;
        std::uint64_t bytes = 0;
    };

    // Begins afresh: removes every side file an earlier run left.
    void discard();
    // Goes on with an interrupted run whose rows 0 .. rows - 1 are written (row r of
    // point indexOf(r)): their side files must be complete, and those of the points
    // in `checkpointed` (which go on from their checkpoints) what their checkpoints
    // say. Everything is checked before anything changes: FileError names the first
    // point whose side file is missing or short, and the folder stays as it was.
    // Then every other side file goes, and a checkpointed point's side file gets the
    // name its point goes on with (a point that finished after its last running
    // checkpoint, and had renamed its side file, takes it up again as <index>.part).
    void keep(std::size_t rows, const std::function<std::size_t(std::size_t row)>& indexOf,
              const std::vector<Checkpointed>& checkpointed = {});

    std::unique_ptr<Recorder> recorder(std::size_t index, const Recorder::Position* from = nullptr) const;

    // Builds FILE's temporary from the side files of rows 0 .. rows - 1, described
    // by info(row); returns the digest of its bytes.
    std::string build(const SeriesRun& run, std::size_t rows, const std::function<SeriesPoint(std::size_t row)>& info);
    // Builds FILE's temporary with `fill` (which adds the points); returns the
    // digest of its bytes.
    std::string write(const SeriesRun& run, const std::function<void(SeriesWriter&)>& fill);
    // For a run that cannot be resumed: from now on SIGINT, SIGTERM and SIGHUP
    // remove the temporary and the side folder (with its files) before they end
    // the process, until commit().
    void removeOnEndingSignals();
    // Renames the temporary onto FILE; then removeSideFiles() once the rows are in place.
    void commit();
    void removeSideFiles();

    const FileTarget& target() const { return target_; }
    const std::string& temporaryPath() const { return partial_; }
    // The folder of the side files (with a trailing '/').
    const std::string& sideFolder() const { return folder_; }

private:
    // The digests of the complete side files (SideDigests), by index.
    std::map<std::string, std::string> sideDigests() const;
    // Refuses (FileError) the side file `name` of point `index` unless its bytes
    // match the digest listed for it.
    void checkDigest(const std::map<std::string, std::string>& digests, const std::string& index,
                     const std::string& name) const;
    void addSideFiles(SeriesWriter& writer, std::size_t rows,
                      const std::function<SeriesPoint(std::size_t row)>& info) const;
    std::string sideFile(std::size_t index) const { return folder_ + std::to_string(index); }
    std::uint64_t completeBytes(std::size_t index) const { return values_(index) * SideRecordBytes; }
    std::string sideFolderName() const {
        return folder_.substr(target_.folder.size(), folder_.size() - target_.folder.size() - 1);
    }
    void forgetSignals() noexcept;
    // The size of side file `name`; none when there is none. Refuses (FileError)
    // anything but a regular file.
    std::optional<std::uint64_t> sideFileSize(const std::string& name) const;

    std::string requested_;
    FileTarget target_;
    std::string partial_, folder_;
    Folder outputFolder_, sideFolder_;  // FILE's and the side files', names used through them
    std::function<std::uint64_t(std::size_t index)> values_;
    std::int32_t every_;
    int fd_ = -1;
    bool committed_ = false;
    int signalSlots_[2] = {-1, -1};  // for removeOnEndingSignals
};

// The digest (Digest) of a file's bytes.
std::string fileDigest(const std::string& path);
// The digest of the bytes of the file open as `fd` (read from its start); `shown`
// names it in messages.
std::string fileDigest(int fd, const std::string& shown);

}  // namespace ising::batch::files
