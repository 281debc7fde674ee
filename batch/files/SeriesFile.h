#pragma once
// The series file (--series FILE.h5): the energy and magnetisation of every kept
// measured sweep of every point, as exact integers, in HDF5.
//
//   /                  attributes format, program, command_line, points, run_seed, energy
//   /points/<index>    one group per point, in point order (creation order is kept),
//                      attributes point, size, temperature, field, algorithm, sweeps,
//                      blocks, discard, every, seed
//   /points/<index>/E  int64, one per kept sweep: the coupling energy -sum s s' over
//                      the bonds (the Hamiltonian's energy is E - H M)
//   /points/<index>/M  int64: the sum of the spins
//   /points/<index>/F  float32: the Fourier power of the spins for the second-moment
//                      correlation length, the mean of |M(k)|^2 over the lattice's
//                      shortest non-zero wave vectors k (format 2 on; files of
//                      format 1 have E and M only)
//   /points/<index>/E_discarded, M_discarded (and F_discarded)
//                      with --series-discarded only (and then the point's attribute
//                      discarded, their length): the same of the discarded sweeps
//                      before the measured ones, kept apart so that every reader of
//                      E, M and F sees the measured sweeps alone
//
// Datasets are chunked, shuffled and deflated. The same content always gives the
// same bytes: no time stamps, fixed library format bounds, one order of writing.
// The file's first SeriesHeadBytes (HDF5's user block) are a head of text: the
// line "ising-batch series", then length=BYTES and digest=DIGEST of the bytes
// after it, so that a damaged file is refused before the HDF5 library reads it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "batch/files/PosixIo.h"

#include "batch/simulation/lattice/Lattices.h"

namespace ising::batch::files {

// Goes up whenever the layout changes; the reader reads every format from
// OldestSeriesFormat on.
inline constexpr int SeriesFormat = 2;
inline constexpr int OldestSeriesFormat = 1;

// Whether files of `format` hold the Fourier power F of every kept sweep.
constexpr bool holdsFourierPower(int format) { return format >= 2; }

// Values per chunk of a dataset, and per piece that writers and readers move.
inline constexpr std::size_t SeriesChunk = 16384;

// The bytes of the head before the HDF5 file proper.
inline constexpr std::size_t SeriesHeadBytes = 512;

// What the file says about the whole run.
struct SeriesRun {
    int format = SeriesFormat;
    std::string program;
    std::string commandLine;  // the options that shape the output, as given
    std::uint64_t points = 0;  // of the whole run
    std::uint64_t runSeed = 0;
};

// What the file says about one point.
struct SeriesPoint {
    std::uint64_t point = 0;  // index in the run
    std::int32_t size = 0;
    double temperature = 0.0;
    double field = 0.0;
    std::string algorithm;
    std::int32_t sweeps = 0, blocks = 0, discard = 0, every = 1;
    std::uint64_t seed = 0;
    std::uint64_t count = 0;  // sweeps kept: sweeps * blocks / every
    // Discarded sweeps kept before them (--series-discarded): sweeps * discard /
    // every (of every `every`-th discarded sweep); 0 without.
    std::uint64_t discarded = 0;
    // Its attribute "lattice" names it; a point without one is of the square lattice
    // (the writer leaves it out for the square lattice, as files made before it).
    lattice::LatticeKind lattice = lattice::DefaultLattice;
};

// What the datasets of a point's discarded sweeps add to the names of the kept
// sweeps' datasets: E_discarded, M_discarded, F_discarded.
inline constexpr const char* DiscardedSuffix = "_discarded";

// Fills e[0..n), m[0..n) and f[0..n) (the Fourier power) with a point's next n
// values (its discarded sweeps first, when it keeps them, then its kept ones); a
// file of a format without F leaves f's values unused.
using SeriesSource = std::function<void(std::int64_t* e, std::int64_t* m, double* f, std::size_t n)>;

// Writes a series file at `path` (created afresh): the run's attributes, then the
// points in the order they are added, with the datasets of run.format (an older
// format, as a merge of older shards keeps it). Throws FileError.
class SeriesWriter {
public:
    // `openAs`, when given, is the name HDF5 opens (messages still name `path`).
    SeriesWriter(const std::string& path, const SeriesRun& run, const std::string& openAs = "");
    ~SeriesWriter();
    SeriesWriter(const SeriesWriter&) = delete;
    SeriesWriter& operator=(const SeriesWriter&) = delete;

    // Adds a point's group; its info.discarded and then its info.count values come
    // from `source`, SeriesChunk at a time (the last piece of each shorter).
    void add(const SeriesPoint& info, const SeriesSource& source);
    // Closes the file (the destructor closes it too, without reporting).
    void close();

private:
    struct Handles;
    std::unique_ptr<Handles> handles_;
    std::string path_, openAs_;
};

// Whether the file at `path` is HDF5, as every series file is: by its content (the
// signature HDF5 writes at the file's start, or after a user block), whatever its
// name. False for a file that cannot be read or a folder.
bool isHdf5File(const std::string& path);

// Why `path` cannot be given a series file to write (empty when it can): a name
// ending in .csv, which every reader would take for results, or an existing file
// that is not one (results or anything else that the series would replace).
std::string seriesNameProblem(const std::string& path);

// Reads a series file, checking it before it is used: the digest in its head
// before the HDF5 library opens it (a file without a head, of an older version,
// is said on standard error to be read unchecked), then every attribute's type
// and shape and every dataset's type, length and storage before it is read, the
// points' settings against what a run can have, and every value read against the
// lattice. Throws FileError for a file that is not one, naming it.
class SeriesReader {
public:
    explicit SeriesReader(const std::string& path);
    ~SeriesReader();
    SeriesReader(const SeriesReader&) = delete;
    SeriesReader& operator=(const SeriesReader&) = delete;

    const SeriesRun& run() const { return run_; }
    // The point indices in the file's order.
    const std::vector<std::uint64_t>& points() const { return points_; }
    SeriesPoint point(std::uint64_t index) const;
    // Values first .. first + n - 1 of a point's E and M, and with `f` its F (which
    // only a file that holdsFourierPower() has; FileError otherwise).
    void read(std::uint64_t index, std::uint64_t first, std::size_t n, std::int64_t* e, std::int64_t* m,
              double* f = nullptr) const;
    // The same of its discarded sweeps (none unless point(index).discarded > 0).
    void readDiscarded(std::uint64_t index, std::uint64_t first, std::size_t n, std::int64_t* e, std::int64_t* m,
                       double* f = nullptr) const;
    // Whether the file holds F (its format is 2 or later).
    bool holdsFourierPower() const { return files::holdsFourierPower(run_.format); }
    // Whether the file's bytes matched the digest in its head.
    bool verified() const { return verified_; }

private:
    // Checks a point and keeps its datasets open.
    void open(std::uint64_t index) const;
    void readPart(std::uint64_t index, bool discarded, std::uint64_t first, std::size_t n, std::int64_t* e,
                  std::int64_t* m, double* f) const;

    struct Handles;
    std::unique_ptr<Handles> handles_;
    std::string path_;
    std::uint64_t fileSize_ = 0;
    bool verified_ = false;
    SeriesRun run_;
    std::vector<std::uint64_t> points_;
};

}  // namespace ising::batch::files
