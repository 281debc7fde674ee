#pragma once
// A point's checkpoint: everything a running point needs to go on later exactly as
// it would have (its lattice, its random streams' positions, its sweep count and
// the sums so far), in a small binary file of its own, written atomically.
//
// Layout: the line "ising-batch checkpoint", then the lines format=N (RecordFormat),
// program=VERSION, run=IDENTITY (a digest of its run record's settings, in
// hexadecimal), point=INDEX and length=BYTES, then the body (little-endian words)
// and the line of the body's digest.
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "batch/files/PosixIo.h"

namespace ising::batch::files {

static_assert(std::endian::native == std::endian::little, "checkpoints are written little-endian");

// Builds a checkpoint's body: plain values, bit for bit.
class CheckpointWriter {
public:
    template <class T>
        requires std::is_trivially_copyable_v<T>
    void put(const T& value) {
        bytes_.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    template <class T>
        requires std::is_trivially_copyable_v<T>
    void put(std::span<const T> values) {
        put<std::uint64_t>(values.size());
        bytes_.append(reinterpret_cast<const char*>(values.data()), values.size_bytes());
    }
    template <class T>
    void put(const std::vector<T>& values) {
        put(std::span<const T>(values));
    }
    // The names a component's keep(archive) uses, which write here and read in
    // CheckpointReader: one method lists what a checkpoint keeps of it.
    template <class T>
    void value(const T& value) {
        put(value);
    }
    template <class T>
    void values(const std::vector<T>& values, std::size_t) {
        put(values);
    }
    // A part whose size the reader knows (a lattice of its size).
    template <class T>
    void fixed(std::span<T> values) {
        put(std::span<const std::remove_const_t<T>>(values));
    }
    // What a reader checks of the values just read (see CheckpointReader::check);
    // nothing to check in what is written.
    template <class Check>
    void check(const Check&, const char*) const {}
    // The sweeps the point has done, for the checks of the parts after its position.
    void setSweepsDone(std::int64_t sweeps) { sweepsDone_ = sweeps; }
    std::int64_t sweepsDone() const { return sweepsDone_; }
    const std::string& bytes() const { return bytes_; }

private:
    std::string bytes_;
    std::int64_t sweepsDone_ = 0;
};

// A checkpoint that cannot be taken up: damaged, cut short, or of another run or
// format; what() says which.
class CheckpointRefused : public FileError {
public:
    using FileError::FileError;
};

// Reads a checkpoint's body back in the order it was written. Throws
// CheckpointRefused when the body ends early or a length is impossible.
class CheckpointReader {
public:
    explicit CheckpointReader(std::string_view body, std::string name) : body_(body), name_(std::move(name)) {}

    template <class T>
        requires std::is_trivially_copyable_v<T>
    T get() {
        T value;
        std::memcpy(&value, take(sizeof value), sizeof value);
        return value;
    }
    // Fills `values` with exactly as many values as it holds (a fixed-size part).
    template <class T>
        requires std::is_trivially_copyable_v<T>
    void get(std::span<T> values) {
        if (get<std::uint64_t>() != values.size()) throw damaged("a part of another size");
        if (!values.empty()) std::memcpy(values.data(), take(values.size_bytes()), values.size_bytes());
    }
    // A part of any size up to `most` values.
    template <class T>
        requires std::is_trivially_copyable_v<T>
    std::vector<T> getVector(std::size_t most) {
        const auto count = get<std::uint64_t>();
        if (count > most) throw damaged("a part larger than any this run writes");
        std::vector<T> values(count);
        if (count > 0) std::memcpy(values.data(), take(count * sizeof(T)), count * sizeof(T));
        return values;
    }
    // The names a component's keep(archive) uses (see CheckpointWriter).
    template <class T>
    void value(T& value) {
        value = get<T>();
    }
    template <class T>
    void values(std::vector<T>& values, std::size_t most) {
        values = getVector<T>(most);
    }
    template <class T>
    void fixed(std::span<T> values) {
        get(values);
    }
    // Refuses the checkpoint, saying `why` (what no run writes), unless ok() holds
    // of the values just read: every part is checked before anything uses it.
    template <class Check>
    void check(const Check& ok, const char* why) const {
        if (!ok()) throw damaged(why);
    }
    void setSweepsDone(std::int64_t sweeps) { sweepsDone_ = sweeps; }
    std::int64_t sweepsDone() const { return sweepsDone_; }
    // After the last value: nothing may be left.
    void finish() const {
        if (at_ != body_.size()) throw damaged("more than this program writes");
    }
    CheckpointRefused damaged(const std::string& why) const {
        return CheckpointRefused("the checkpoint '" + name_ + "' is damaged (" + why + ")");
    }

private:
    const char* take(std::size_t size) {
        if (size > body_.size() - at_) throw damaged("it ends early");
        const char* bytes = body_.data() + at_;
        at_ += size;
        return bytes;
    }
    std::string_view body_;
    std::string name_;
    std::size_t at_ = 0;
    std::int64_t sweepsDone_ = 0;
};

// The file of point `index`'s checkpoint in the checkpoint folder `folder`:
// point-INDEX (checkpointName).
std::string checkpointPath(const std::string& folder, std::size_t index);
std::string checkpointName(std::size_t index);
// Whether a name in that folder is a checkpoint's or one cut short while written
// (point-INDEX.partial); the index of a checkpoint's name, none for any other.
bool isCheckpointName(std::string_view name);
std::optional<std::size_t> checkpointIndexOf(std::string_view name);

// Writes the checkpoint of point `index` of the run `identity` atomically: a
// temporary beside it, flushed to disk, renamed onto it. Throws std::runtime_error.
void writeCheckpoint(const std::string& path, std::uint64_t identity, std::size_t index, std::string_view body);
// The same for `name` in `folder`, every name used through the folder's descriptor.
void writeCheckpoint(const Folder& folder, const std::string& name, std::uint64_t identity, std::size_t index,
                     std::string_view body);

// The body of the checkpoint at `path`; none when there is no such file. Throws
// CheckpointRefused for one that is damaged, of another format (naming the
// program version that wrote it when it says), of another run or another point.
std::optional<std::string> readCheckpoint(const std::string& path, std::uint64_t identity, std::size_t index);
// The same for `name` in `folder`; refuses (FileError) a checkpoint there that is
// a link, not a regular file, or another user's.
std::optional<std::string> readCheckpoint(const Folder& folder, const std::string& name, std::uint64_t identity,
                                          std::size_t index);

// The identity of a run for its checkpoints: a digest of its run record.
std::uint64_t runIdentity(std::string_view record);

}  // namespace ising::batch::files
