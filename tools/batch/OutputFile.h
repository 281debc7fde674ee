#pragma once
#include <string>

namespace ising::batch {

// A file that appears under its final name only when complete: the text goes to a
// temporary file beside it (same folder, so the rename stays on one file system),
// which is renamed over the final name by commit(). Dropped without commit(), or
// when the process is interrupted by SIGINT, SIGTERM or SIGHUP, the temporary file
// is removed and the final name is untouched.
class AtomicOutputFile {
public:
    // Creates the temporary file at once, so that a path that cannot be written is
    // found before any work starts. Throws std::runtime_error with the reason.
    explicit AtomicOutputFile(std::string path);
    ~AtomicOutputFile();
    AtomicOutputFile(const AtomicOutputFile&) = delete;
    AtomicOutputFile& operator=(const AtomicOutputFile&) = delete;

    // Writes all of `text`, closes the temporary file and renames it. Throws std::runtime_error.
    void commit(const std::string& text);

    const std::string& temporaryPath() const { return temporary_; }

private:
    void discard() noexcept;

    std::string path_;
    std::string temporary_;
    int descriptor_ = -1;
};

}  // namespace ising::batch
