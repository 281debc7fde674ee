/*
 * Frames a checkpoint's body as a text head, the body and a digest line, and takes it apart again.
 * The overloads that take a path split it into an open folder and a name, then hand over to those
 * that take a Folder. Writing goes to a temporary name first and renames it once it is on disk;
 * reading consumes the head line by line from one shrinking view and checks each field before the
 * bytes after it are trusted to mean anything. Each refusal while reading surfaces as
 * CheckpointRefused with its reason.
 */
#include "batch/files/Checkpoint.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>

#include "batch/files/Digest.h"
#include "batch/files/RunRecord.h"
#include "core/Version.h"

namespace ising::batch::files {

namespace {

constexpr std::string_view FirstLine = "ising-batch checkpoint\n";

constexpr std::string_view NamePrefix = "point-";

// The largest checkpoint: a 4096 x 4096 lattice of bytes and the sums beside it.
constexpr std::size_t LargestBody = std::size_t{1} << 28;

// The value of the line "KEY=VALUE\n" at the start of `text`, which it then leaves.
std::optional<std::string_view> field(std::string_view& text, std::string_view key) {
    // With key "point", the text "point=12\nlength=5\n" gives "12" and becomes "length=5\n". A
    // mismatch or a missing newline leaves `text` as it was.
    if (text.substr(0, key.size()) != key || text.substr(key.size(), 1) != "=") return std::nullopt;
    const auto end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view value = text.substr(key.size() + 1, end - key.size() - 1);
    text.remove_prefix(end + 1);
    return value;
}

std::optional<std::uint64_t> number(std::optional<std::string_view> text, int base = 10) {
    if (!text || text->empty()) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value, base);
    // The whole text must be the number: "12x" stops at the x, and a value beyond 64 bits sets
    // `error`; both give none.
    if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
    return value;
}

}  // namespace

std::string checkpointName(std::size_t index) { return std::string(NamePrefix) + std::to_string(index); }

std::string checkpointPath(const std::string& folder, std::size_t index) { return folder + "/" + checkpointName(index); }

namespace {

// A path's folder and name.
std::pair<Folder, std::string> split(const std::string& path) {
    const auto slash = path.rfind('/');
    // Without a slash the file lies in the working folder, which Folder::open takes as "". Below,
    // the slash stays with the folder so that "/x" still gives "/".
    if (slash == std::string::npos) return {Folder::open(""), path};
    return {Folder::open(path.substr(0, slash + 1)), path.substr(slash + 1)};
}

}  // namespace

bool isCheckpointName(std::string_view name) { return name.substr(0, NamePrefix.size()) == NamePrefix; }

std::optional<std::size_t> checkpointIndexOf(std::string_view name) {
    if (!isCheckpointName(name)) return std::nullopt;
    const std::string_view digits = name.substr(NamePrefix.size());
    // Takes only the spelling that std::to_string makes, so "point-07" is not mistaken for point 7
    // and "point-7.partial" has no index. Seven digits at most also keep std::stoul from
    // overflowing.
    if (digits.empty() || digits.size() > 7 || digits.find_first_not_of("0123456789") != std::string_view::npos ||
        (digits.size() > 1 && digits[0] == '0'))
        return std::nullopt;
    return static_cast<std::size_t>(std::stoul(std::string(digits)));
}

std::uint64_t runIdentity(std::string_view record) {
    Digest digest;
    digest.add(record);
    return digest.value();
}

void writeCheckpoint(const std::string& path, std::uint64_t identity, std::size_t index, std::string_view body) {
    const auto [folder, name] = split(path);
    writeCheckpoint(folder, name, identity, index, body);
}

void writeCheckpoint(const Folder& folder, const std::string& name, std::uint64_t identity, std::size_t index,
                     std::string_view body) {
    const std::string path = folder.shown(name);
    Digest digest;
    digest.add(body);
    std::string text(FirstLine);
    text += "format=" + std::to_string(RecordFormat) + "\n";
    text += "program=" + std::string(programVersion()) + "\n";
    text += "run=" + Digest::hexDigits(identity) + "\n";
    text += "point=" + std::to_string(index) + "\n";
    text += "length=" + std::to_string(body.size()) + "\n";
    // In the same folder as the checkpoint, so that the rename below stays within one file system
    // and replaces it in one step.
    const std::string temporaryName = name + ".partial", temporary = folder.shown(temporaryName);
    // A temporary left by an interrupted write is taken over and emptied.
    const int fd = openChecked(folder, temporaryName, O_WRONLY | O_CREAT | O_TRUNC, 0600, true);
    try {
        writeFully(fd, text, "'" + temporary + "'");
        writeFully(fd, body, "'" + temporary + "'");
        writeFully(fd, digest.text() + "\n", "'" + temporary + "'");
        // Must come before the rename: otherwise a crash could leave the final name on a file
        // whose bytes never reached the disk.
        if (::fsync(fd) != 0) throw std::runtime_error(systemReason("cannot write", temporary));
    } catch (...) {
        // Done while `fd` is still open: that keeps the file's inode from being reused, so the
        // comparison cannot match a newer file by chance.
        folder.removeIfHolds(temporaryName, fd);
        ::close(fd);
        throw;
    }
    // Until this succeeds, an earlier checkpoint of the same name stays whole and readable.
    try {
        folder.rename(temporaryName, name);
    } catch (...) {
        folder.removeIfHolds(temporaryName, fd);
        ::close(fd);
        throw;
    }
    ::close(fd);
}

std::optional<std::string> readCheckpoint(const std::string& path, std::uint64_t identity, std::size_t index) {
    const auto [folder, name] = split(path);
    return readCheckpoint(folder, name, identity, index);
}

std::optional<std::string> readCheckpoint(const Folder& folder, const std::string& name, std::uint64_t identity,
                                          std::size_t index) {
    const std::string path = folder.shown(name);
    std::optional<std::string> text;
    try {
        // The 4096 bytes beyond the largest body leave room for the head and the digest line, and
        // bound what is read of an oversized file.
        text = readFileStart(folder, name, LargestBody + 4096, true);
    } catch (const CheckpointRefused&) {
        throw;
    } catch (const FileError& refusal) {
        throw CheckpointRefused(refusal.what());
    }
    if (!text) return std::nullopt;
    const auto refused = [&](const std::string& why) { return CheckpointRefused("the checkpoint '" + path + "' " + why); };
    std::string_view rest = *text;
    if (rest.substr(0, FirstLine.size()) != FirstLine) throw refused("is not a checkpoint of ising-batch");
    rest.remove_prefix(FirstLine.size());
    // Fields are found only in the order they were written. The format is judged before the later
    // lines are parsed, so a file of another format is reported with its program version, not as
    // damaged.
    const auto format = number(field(rest, "format"));
    const auto program = field(rest, "program");
    if (!format || !program) throw refused("is damaged (its head is cut short)");
    if (*format != static_cast<std::uint64_t>(RecordFormat))
        throw refused("was written by ising-batch " + std::string(*program) + " (format " + std::to_string(*format) +
                      "); this is ising-batch " + programVersion() + " (format " + std::to_string(RecordFormat) +
                      "), whose numbers may differ");
    const auto run = number(field(rest, "run"), 16);
    const auto point = number(field(rest, "point"));
    const auto length = number(field(rest, "length"));
    // Bounding the length here also keeps the sum in the size check below from wrapping around.
    if (!run || !point || !length || *length > LargestBody) throw refused("is damaged (its head is cut short)");
    if (*run != identity) throw refused("is of another run (another seed or command line)");
    if (*point != index) throw refused("is of point " + std::to_string(*point) + ", not of point " + std::to_string(index));
    // The 17 bytes are the digest's 16 digits and its newline: a body of 100 bytes must leave
    // exactly 117 here.
    if (rest.size() != *length + 17) throw refused("is damaged (cut short or too long)");
    const std::string_view body = rest.substr(0, *length);
    Digest digest;
    digest.add(body);
    // The digest covers the body alone; the head is guarded by the comparisons above.
    if (rest.substr(*length) != digest.text() + "\n") throw refused("is damaged (its digest does not match)");
    return std::string(body);
}

}  // namespace ising::batch::files
