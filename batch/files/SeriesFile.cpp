#include "batch/files/SeriesFile.h"

#include <fcntl.h>
#include <hdf5.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <iostream>
#include <limits>
#include <mutex>
#include <set>
#include <utility>

#include "batch/files/Digest.h"
#include "batch/files/PointLimits.h"
#include "batch/files/ResultColumns.h"
#include "core/NumberFormat.h"

namespace ising::batch::files {

namespace {

// An HDF5 identifier closed with its own function.
class Hid {
public:
    Hid() = default;
    Hid(hid_t id, herr_t (*close)(hid_t)) : id_(id), close_(close) {}
    // The source is left with -1, so that its destructor does not close the identifier a second
    // time.
    Hid(Hid&& other) noexcept : id_(std::exchange(other.id_, -1)), close_(other.close_) {}
    // Swapping hands the old identifier to the source, normally a temporary, whose destructor
    // closes it: this is how SeriesReader::read lets go of the datasets of the point before.
    Hid& operator=(Hid&& other) noexcept {
        std::swap(id_, other.id_);
        std::swap(close_, other.close_);
        return *this;
    }
    ~Hid() {
        if (id_ >= 0) close_(id_);
    }
    hid_t get() const { return id_; }
    // Closes now, reporting failure.
    bool closeNow() { return id_ < 0 || close_(std::exchange(id_, -1)) >= 0; }

private:
    // Negative means that nothing is owned. close_ may be null only then, as the id is tested
    // before close_ is called.
    hid_t id_ = -1;
    herr_t (*close_)(hid_t) = nullptr;
};

// HDF5 reports failures through return values here, not on standard error. Its
// own cleanup at exit is left out: after a write that failed (a full disk) it
// would close the file again and crash; every file here is closed before exit
// or abandoned, so the cleanup has nothing to do.
void quietLibrary() {
    static const bool quiet = [] {
        H5dont_atexit();
        H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
        return true;
    }();
    (void)quiet;
}

// Throws FileError naming `path` when `id` is not a valid identifier.
Hid checked(hid_t id, herr_t (*close)(hid_t), const std::string& path, const std::string& what) {
    // Callers pass the result of an HDF5 call directly; wrapping it at once means that a throw in
    // a later step still closes it.
    if (id < 0) throw FileError("'" + path + "': " + what);
    return Hid(id, close);
}

void check(herr_t status, const std::string& path, const std::string& what) {
    if (status < 0) throw FileError("'" + path + "': " + what);
}

// File access: no file locks (the run holds its own lock on the file), and one
// format version whatever library writes.
Hid fileAccess(const std::string& path) {
    Hid fapl = checked(H5Pcreate(H5P_FILE_ACCESS), H5Pclose, path, "cannot set up HDF5");
    check(H5Pset_libver_bounds(fapl.get(), H5F_LIBVER_V110, H5F_LIBVER_V110), path, "cannot set up HDF5");
    check(H5Pset_file_locking(fapl.get(), false, true), path, "cannot set up HDF5");
    return fapl;
}

// Creation properties of groups (and of the file's root group) without time stamps,
// keeping the order in which their members were made.
Hid untimed(hid_t propertyClass, const std::string& path, bool ordered) {
    Hid plist = checked(H5Pcreate(propertyClass), H5Pclose, path, "cannot set up HDF5");
    check(H5Pset_obj_track_times(plist.get(), false), path, "cannot set up HDF5");
    if (propertyClass == H5P_FILE_CREATE)
        check(H5Pset_userblock(plist.get(), SeriesHeadBytes), path, "cannot set up HDF5");
    if (ordered)
        check(H5Pset_link_creation_order(plist.get(), H5P_CRT_ORDER_TRACKED | H5P_CRT_ORDER_INDEXED), path,
              "cannot set up HDF5");
    return plist;
}

Hid stringType(const std::string& path) {
    Hid type = checked(H5Tcopy(H5T_C_S1), H5Tclose, path, "cannot set up HDF5");
    // With a variable length the value in memory is a pointer to the characters, not the
    // characters themselves; writeText and readText therefore pass the address of a char pointer.
    check(H5Tset_size(type.get(), H5T_VARIABLE), path, "cannot set up HDF5");
    check(H5Tset_cset(type.get(), H5T_CSET_UTF8), path, "cannot set up HDF5");
    return type;
}

// Scalar attributes.
void writeAttribute(hid_t object, const char* name, hid_t fileType, hid_t memoryType, const void* value,
                    const std::string& path) {
    // The file type fixes size and byte order on disk while the memory type describes the
    // machine's own; HDF5 converts between them.
    Hid space = checked(H5Screate(H5S_SCALAR), H5Sclose, path, "cannot set up HDF5");
    Hid attribute = checked(H5Acreate2(object, name, fileType, space.get(), H5P_DEFAULT, H5P_DEFAULT), H5Aclose,
                            path, std::string("cannot write the attribute ") + name);
    check(H5Awrite(attribute.get(), memoryType, value), path, std::string("cannot write the attribute ") + name);
}

template <class T>
void writeNumber(hid_t object, const char* name, T value, const std::string& path) {
    // What is neither double nor int32_t is taken as an unsigned 64-bit number, so T must be one
    // of these three: a narrower type would have HDF5 read eight bytes from a smaller variable.
    if constexpr (std::is_same_v<T, double>)
        writeAttribute(object, name, H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, &value, path);
    else if constexpr (std::is_same_v<T, std::int32_t>)
        writeAttribute(object, name, H5T_STD_I32LE, H5T_NATIVE_INT32, &value, path);
    else
        writeAttribute(object, name, H5T_STD_U64LE, H5T_NATIVE_UINT64, &value, path);
}

void writeText(hid_t object, const char* name, const std::string& value, const std::string& path) {
    const Hid type = stringType(path);
    const char* text = value.c_str();
    writeAttribute(object, name, type.get(), type.get(), &text, path);
}

// Selects values first .. first + n - 1 of a one-dimensional dataset.
Hid piece(hid_t dataset, std::uint64_t first, std::size_t n, const std::string& path) {
    // This is the dataset's side of a transfer; the caller pairs it with a memory space of n
    // values. First 8 and n 2 select the values 8 and 9. The space is a copy, so the selection
    // does not stay with the dataset.
    Hid space = checked(H5Dget_space(dataset), H5Sclose, path, "cannot read a dataset's size");
    const hsize_t start = first, count = n;
    check(H5Sselect_hyperslab(space.get(), H5S_SELECT_SET, &start, nullptr, &count, nullptr), path,
          "values beyond a dataset's end");
    return space;
}

// The file's head (the HDF5 user block, which the library leaves alone): the
// first line, the bytes after the head and their digest, so that a reader can tell
// a damaged file before the library reads any of it.
constexpr std::string_view HeadFirstLine = "ising-batch series\n";
// What an HDF5 file starts with when it has no user block.
constexpr std::string_view Hdf5Signature = "\x89HDF\r\n\x1a\n";

std::string headText(std::uint64_t length, const Digest& digest) {
    std::string head = std::string(HeadFirstLine) + "length=" + std::to_string(length) + "\n" +
                       "digest=" + digest.text() + "\n";
    head.resize(SeriesHeadBytes, '\0');
    return head;
}

// Reads from `fd` at `offset` into `data`, all of it unless the file ends.
std::size_t readAt(int fd, char* data, std::size_t bytes, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < bytes) {
        const ssize_t got = ::pread(fd, data + done, bytes - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::string::npos;
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

// The digest of the bytes after the head; throws FileError when they cannot be read.
Digest bodyDigest(int fd, std::uint64_t end, const std::string& path) {
    Digest digest;
    std::string buffer(1 << 16, '\0');
    for (std::uint64_t at = SeriesHeadBytes; at < end;) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), end - at));
        const std::size_t got = readAt(fd, buffer.data(), want, at);
        if (got == std::string::npos) throw FileError(systemReason("cannot read", path));
        if (got != want) throw FileError("'" + path + "' ends too soon");
        digest.add(std::string_view(buffer.data(), got));
        at += got;
    }
    return digest;
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Writes the head of the finished file at `path`, opened as `openAs` when given
// (a name of the system's for a descriptor open already, itself a link).
void stampHead(const std::string& path, const std::string& openAs) {
    const Descriptor fd(openAs.empty() ? ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW)
                                       : ::open(openAs.c_str(), O_RDWR | O_CLOEXEC));
    struct stat info {};
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0) throw FileError(systemReason("cannot write", path));
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (size < SeriesHeadBytes) throw FileError("'" + path + "': cannot write the series file");
    const std::string head = headText(size - SeriesHeadBytes, bodyDigest(fd.get(), size, path));
    for (std::size_t done = 0; done < head.size();) {
        const ssize_t put = ::pwrite(fd.get(), head.data() + done, head.size() - done, static_cast<off_t>(done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) throw FileError(systemReason("cannot write", path));
        done += static_cast<std::size_t>(put);
    }
}

// The datasets of a point, one value per kept sweep, in the order the writer's
// source and read() fill them, and the format that brought each in.
// F is kept as float32: its 24 bits lie far below any statistical error of the
// averages made of it, and it makes the file smaller and faster to deflate than
// float64 (whose low bits do not compress).
struct PointDataset {
    const char* name;
    bool integer;  // int64, else float32
    int since;
};
constexpr PointDataset PointDatasets[] = {{"E", true, 1}, {"M", true, 1}, {"F", false, 2}};

}  // namespace

struct SeriesWriter::Handles {
    Hid file, points;
    int format = SeriesFormat;
};

SeriesWriter::SeriesWriter(const std::string& path, const SeriesRun& run, const std::string& openAs)
    : handles_(std::make_unique<Handles>()), path_(path), openAs_(openAs) {
    quietLibrary();
    const Hid fapl = fileAccess(path);
    const Hid fcpl = untimed(H5P_FILE_CREATE, path, false);
    handles_->file = checked(H5Fcreate((openAs.empty() ? path : openAs).c_str(), H5F_ACC_TRUNC, fcpl.get(), fapl.get()), H5Fclose, path,
                             "cannot create the series file");
    const hid_t file = handles_->file.get();
    if (run.format < OldestSeriesFormat || run.format > SeriesFormat)
        throw FileError("'" + path + "': no series format " + std::to_string(run.format));
    handles_->format = run.format;
    writeNumber(file, "format", static_cast<std::int32_t>(run.format), path);
    writeText(file, "program", run.program, path);
    writeText(file, "command_line", run.commandLine, path);
    writeNumber(file, "points", run.points, path);
    writeNumber(file, "run_seed", run.runSeed, path);
    writeText(file, "energy", "E = -sum over bonds of s s' (coupling energy); the energy is E - H M", path);
    const Hid gcpl = untimed(H5P_GROUP_CREATE, path, true);
    handles_->points = checked(H5Gcreate2(file, "points", H5P_DEFAULT, gcpl.get(), H5P_DEFAULT), H5Gclose, path,
                               "cannot create /points");
}

SeriesWriter::~SeriesWriter() = default;

void SeriesWriter::add(const SeriesPoint& info, const SeriesSource& source) {
    const std::string& path = path_;
    const Hid gcpl = untimed(H5P_GROUP_CREATE, path, false);
    const std::string name = std::to_string(info.point);
    const Hid group = checked(H5Gcreate2(handles_->points.get(), name.c_str(), H5P_DEFAULT, gcpl.get(), H5P_DEFAULT),
                              H5Gclose, path, "cannot create /points/" + name);
    const hid_t g = group.get();
    writeNumber(g, "point", info.point, path);
    writeNumber(g, "size", info.size, path);
    writeNumber(g, "temperature", info.temperature, path);
    writeNumber(g, "field", info.field, path);
    writeText(g, "algorithm", info.algorithm, path);
    // Left out on the square lattice, so that its files stay as they were.
    if (info.lattice != lattice::DefaultLattice)
        writeText(g, "lattice", std::string(lattice::latticeName(info.lattice)), path);
    writeNumber(g, "sweeps", info.sweeps, path);
    writeNumber(g, "blocks", info.blocks, path);
    writeNumber(g, "discard", info.discard, path);
    writeNumber(g, "every", info.every, path);
    writeNumber(g, "seed", info.seed, path);

    // The discarded sweeps (with --series-discarded) first, in datasets of their
    // own (DiscardedSuffix), then the kept ones: the order in which `source` gives them.
    if (info.discarded > 0) writeNumber(g, "discarded", info.discarded, path);
    const auto series = [&](const std::string& suffix, std::uint64_t values) {
        const hsize_t count = values;
        const auto storage = [&](unsigned level) {
            Hid dcpl = untimed(H5P_DATASET_CREATE, path, false);
            if (count > 0) {
                const hsize_t chunk = std::min<hsize_t>(count, SeriesChunk);
                check(H5Pset_chunk(dcpl.get(), 1, &chunk), path, "cannot set up HDF5");
                check(H5Pset_shuffle(dcpl.get()), path, "cannot set up HDF5");
                check(H5Pset_deflate(dcpl.get(), level), path, "cannot set up HDF5");
            }
            return dcpl;
        };
        // F deflates little (its low bits are noise): the fastest level keeps its cost
        // in a run small at about the same size.
        const Hid integers = storage(4), reals = storage(1);
        const Hid space = checked(H5Screate_simple(1, &count, nullptr), H5Sclose, path, "cannot set up HDF5");
        std::vector<std::int64_t> energies(SeriesChunk), magnetisations(SeriesChunk);
        std::vector<double> powers(SeriesChunk);
        const void* const data[] = {energies.data(), magnetisations.data(), powers.data()};
        static_assert(std::size(PointDatasets) == std::size(data));
        struct Open {
            Hid set;
            bool integer;
            const void* data;
        };
        std::vector<Open> sets;
        for (std::size_t k = 0; k < std::size(PointDatasets); ++k) {
            const PointDataset& row = PointDatasets[k];
            if (row.since > handles_->format) continue;
            const std::string set = row.name + suffix;
            sets.push_back({checked(H5Dcreate2(g, set.c_str(), row.integer ? H5T_STD_I64LE : H5T_IEEE_F32LE, space.get(),
                                               H5P_DEFAULT, (row.integer ? integers : reals).get(), H5P_DEFAULT),
                                    H5Dclose, path, "cannot create /points/" + name + "/" + set),
                            row.integer, data[k]});
        }
        for (std::uint64_t first = 0; first < values; first += SeriesChunk) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(SeriesChunk, values - first));
            source(energies.data(), magnetisations.data(), powers.data(), n);
            const hsize_t length = n;
            const Hid memory = checked(H5Screate_simple(1, &length, nullptr), H5Sclose, path, "cannot set up HDF5");
            for (const Open& open : sets) {
                const Hid selection = piece(open.set.get(), first, n, path);
                check(H5Dwrite(open.set.get(), open.integer ? H5T_NATIVE_INT64 : H5T_NATIVE_DOUBLE, memory.get(),
                               selection.get(), H5P_DEFAULT, open.data),
                      path, "cannot write the series of point " + name);
            }
        }
    };
    if (info.discarded > 0) series(DiscardedSuffix, info.discarded);
    series("", info.count);
}

void SeriesWriter::close() {
    handles_->points.closeNow();
    if (!handles_->file.closeNow()) throw FileError("'" + path_ + "': cannot write the series file");
    stampHead(path_, openAs_);
}

namespace {

// What a series file holds, one row per attribute and dataset. The reader checks
// each against its row before it reads it: an attribute is a scalar (rank 0) of
// its type, a dataset one value per kept sweep of its type.
enum class Stored { Int32, Int64, UInt64, Float32, Float64, Text };

struct Row {
    const char* name;
    Stored stored;
};

constexpr Row RunAttributes[] = {{"format", Stored::Int32},   {"program", Stored::Text},
                                 {"command_line", Stored::Text}, {"points", Stored::UInt64},
                                 {"run_seed", Stored::UInt64}, {"energy", Stored::Text}};
constexpr Row PointAttributes[] = {{"point", Stored::UInt64},     {"size", Stored::Int32},   {"temperature", Stored::Float64},
                                   {"field", Stored::Float64},    {"algorithm", Stored::Text}, {"sweeps", Stored::Int32},
                                   {"blocks", Stored::Int32},     {"discard", Stored::Int32}, {"every", Stored::Int32},
                                   {"seed", Stored::UInt64}};
// Attributes a point may have: without them it is as files made before them.
constexpr Row OptionalPointAttributes[] = {{"lattice", Stored::Text}, {"discarded", Stored::UInt64}};

const Row& rowOf(const Row* table, std::size_t size, std::string_view name) {
    for (std::size_t k = 0; k < size; ++k)
        if (table[k].name == name) return table[k];
    throw std::logic_error("no such row");
}
template <std::size_t N>
const Row& rowOf(const Row (&table)[N], std::string_view name) {
    return rowOf(table, N, name);
}

bool isStored(hid_t type, Stored stored) {
    const H5T_class_t kind = H5Tget_class(type);
    const std::size_t bytes = H5Tget_size(type);
    switch (stored) {
        case Stored::Int32:
            return kind == H5T_INTEGER && bytes == 4 && H5Tget_sign(type) == H5T_SGN_2;
        case Stored::Int64:
            return kind == H5T_INTEGER && bytes == 8 && H5Tget_sign(type) == H5T_SGN_2;
        case Stored::UInt64:
            return kind == H5T_INTEGER && bytes == 8 && H5Tget_sign(type) == H5T_SGN_NONE;
        case Stored::Float32:
            return kind == H5T_FLOAT && bytes == 4;
        case Stored::Float64:
            return kind == H5T_FLOAT && bytes == 8;
        case Stored::Text:
            return kind == H5T_STRING && H5Tis_variable_str(type) > 0 && H5Tget_cset(type) == H5T_CSET_UTF8;
    }
    return false;
}

hid_t memoryTypeOf(Stored stored) {
    switch (stored) {
        case Stored::Int32: return H5T_NATIVE_INT32;
        case Stored::Int64: return H5T_NATIVE_INT64;
        case Stored::UInt64: return H5T_NATIVE_UINT64;
        case Stored::Float32: return H5T_NATIVE_FLOAT;
        case Stored::Float64: return H5T_NATIVE_DOUBLE;
        case Stored::Text: break;
    }
    return -1;
}

// The bytes of one value of a dataset's row.
std::uint64_t bytesOf(Stored stored) { return stored == Stored::Int32 || stored == Stored::Float32 ? 4 : 8; }

// An attribute opened once it is a scalar of its row's type.
Hid attributeOf(hid_t object, const Row& row, const std::string& path, const std::string& where) {
    const std::string what = where + "attribute " + row.name;
    Hid attribute = checked(H5Aopen(object, row.name, H5P_DEFAULT), H5Aclose, path, "not a series file: " + what + " is missing");
    const Hid space = checked(H5Aget_space(attribute.get()), H5Sclose, path, "cannot read " + what);
    const Hid type = checked(H5Aget_type(attribute.get()), H5Tclose, path, "cannot read " + what);
    if (H5Sget_simple_extent_type(space.get()) != H5S_SCALAR || !isStored(type.get(), row.stored))
        throw FileError("'" + path + "': " + what + " is not one value of the type a series file gives it");
    return attribute;
}

template <class T>
T readNumber(hid_t object, const Row& row, const std::string& path, const std::string& where) {
    const Hid attribute = attributeOf(object, row, path, where);
    T value{};
    check(H5Aread(attribute.get(), memoryTypeOf(row.stored), &value), path,
          "cannot read " + where + "attribute " + row.name);
    return value;
}

std::string readText(hid_t object, const Row& row, const std::string& path, const std::string& where) {
    const Hid attribute = attributeOf(object, row, path, where);
    const Hid type = stringType(path);
    char* text = nullptr;
    check(H5Aread(attribute.get(), type.get(), &text), path, "cannot read " + where + "attribute " + row.name);
    std::string value = text ? text : "";
    H5free_memory(text);
    return value;
}

// Deflate shrinks data at most about 1032 times; a dataset claiming more values
// than its stored bytes can hold is not one this program wrote.
constexpr std::uint64_t MostShrinking = 1100;

// A point's dataset opened once it is as the writer makes it: of its row's type,
// one dimension of `count` values, stored contiguously or in full chunks of at most
// SeriesChunk values with no filters but shuffle and deflate, its bytes in the file.
Hid datasetOf(hid_t group, const Row& row, std::uint64_t count, std::uint64_t fileSize, const std::string& path,
              const std::string& point) {
    const std::string what = point + "'s dataset " + row.name;
    const auto wrong = [&](const std::string& why) { return FileError("'" + path + "': " + what + " " + why); };
    Hid dataset = checked(H5Dopen2(group, row.name, H5P_DEFAULT), H5Dclose, path, point + " has no " + row.name);
    const Hid type = checked(H5Dget_type(dataset.get()), H5Tclose, path, "cannot read " + what);
    if (!isStored(type.get(), row.stored)) throw wrong("is not of the type a series file gives it");
    const Hid space = checked(H5Dget_space(dataset.get()), H5Sclose, path, "cannot read " + what);
    hsize_t length = 0;
    if (H5Sget_simple_extent_type(space.get()) != H5S_SIMPLE || H5Sget_simple_extent_ndims(space.get()) != 1 ||
        H5Sget_simple_extent_dims(space.get(), &length, nullptr) != 1)
        throw wrong("is not a series of one dimension");
    if (length != count)
        throw wrong("holds " + std::to_string(length) + " values where the point keeps " + std::to_string(count));
    const Hid plist = checked(H5Dget_create_plist(dataset.get()), H5Pclose, path, "cannot read " + what);
    const int filters = H5Pget_nfilters(plist.get());
    if (filters < 0 || filters > 2) throw wrong("is stored in a way this program does not write");
    for (int k = 0; k < filters; ++k) {
        unsigned flags = 0;
        std::size_t values = 0;
        const H5Z_filter_t filter = H5Pget_filter2(plist.get(), static_cast<unsigned>(k), &flags, &values, nullptr,
                                                   0, nullptr, nullptr);
        if (filter != H5Z_FILTER_SHUFFLE && filter != H5Z_FILTER_DEFLATE)
            throw wrong("is stored in a way this program does not write");
    }
    const std::uint64_t bytes = count * bytesOf(row.stored), stored = H5Dget_storage_size(dataset.get());
    switch (H5Pget_layout(plist.get())) {
        case H5D_CONTIGUOUS:
            if (filters != 0 || stored != bytes) throw wrong("is not all in the file");
            break;
        case H5D_CHUNKED: {
            hsize_t chunk = 0, chunks = 0;
            if (H5Pget_chunk(plist.get(), 1, &chunk) != 1 || chunk < 1 || chunk > SeriesChunk)
                throw wrong("is stored in a way this program does not write");
            if (H5Dget_num_chunks(dataset.get(), space.get(), &chunks) < 0 || chunks != (count + chunk - 1) / chunk ||
                stored > fileSize || bytes > MostShrinking * stored + chunk * bytesOf(row.stored))
                throw wrong("is not all in the file");
            break;
        }
        default:
            throw wrong("is stored in a way this program does not write");
    }
    return dataset;
}

// Files without a head are read (the checks above are made on them all the same),
// saying once per file that their bytes could not be checked.
void sayUnverified(const std::string& path) {
    static std::mutex lock;
    static std::set<std::string> said;
    const std::lock_guard held(lock);
    if (!said.insert(path).second) return;
    std::cerr << "ising-batch: warning: '" + path +
                     "' has no digest of its own (written by an older version?): its bytes are read unchecked\n";
}

// Checks the file's head and the digest of the bytes after it before the library
// sees them; returns whether it had a head, and the file's size.
std::pair<bool, std::uint64_t> checkHead(const std::string& path) {
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) throw FileError(systemReason("cannot read", path));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) throw FileError(systemReason("cannot read", path));
    if (!S_ISREG(info.st_mode)) throw FileError("'" + path + "' is not a regular file");
    const auto size = static_cast<std::uint64_t>(info.st_size);
    std::string head(SeriesHeadBytes, '\0');
    const std::size_t got = readAt(fd.get(), head.data(), head.size(), 0);
    if (got == std::string::npos) throw FileError(systemReason("cannot read", path));
    head.resize(got);
    // Without a head the HDF5 file starts at once (its signature first); a file
    // that is no HDF5 file is left for the caller to name so.
    if (head.substr(0, HeadFirstLine.size()) != HeadFirstLine) {
        std::string signature(Hdf5Signature.size(), '\0');
        if (head.substr(0, Hdf5Signature.size()) == Hdf5Signature ||
            readAt(fd.get(), signature.data(), signature.size(), SeriesHeadBytes) != signature.size() ||
            signature != Hdf5Signature)
            return {false, size};
    }
    // After a head's place, it is this program's head, byte for byte.
    if (size < SeriesHeadBytes ||
        head != headText(size - SeriesHeadBytes, bodyDigest(fd.get(), size, path)))
        throw FileError("'" + path + "' is damaged: its bytes do not match its digest");
    return {true, size};
}

}  // namespace

struct SeriesReader::Handles {
    Hid file, points;
    // The point read last: its datasets and its bounds.
    std::uint64_t open = std::numeric_limits<std::uint64_t>::max();
    SeriesPoint info;
    std::vector<Hid> datasets;
};

namespace {

// The names of /points, in creation order, stopping after `most` + 1.
struct Names {
    std::vector<std::string> names;
    std::size_t most;
};

herr_t collectName(hid_t, const char* name, const H5L_info_t*, void* data) {
    auto& names = *static_cast<Names*>(data);
    names.names.emplace_back(name);
    return names.names.size() > names.most ? 1 : 0;
}

}  // namespace

bool isHdf5File(const std::string& path) {
    quietLibrary();
    // Only a regular file is looked into: a pipe or device is never opened.
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), R_OK) == 0 &&
           H5Fis_hdf5(path.c_str()) > 0;
}

std::string seriesNameProblem(const std::string& path) {
    const std::string suffix = ".csv";
    std::string end = path.size() >= suffix.size() ? path.substr(path.size() - suffix.size()) : "";
    std::transform(end.begin(), end.end(), end.begin(), [](unsigned char c) { return std::tolower(c); });
    if (end == suffix)
        return "a series file is HDF5, not CSV, and is told from results by its content: give it a name that does "
               "not end in .csv (e.g. FILE.h5)";
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 && !isHdf5File(path))
        return "'" + path + "' is there and is not a series file (HDF5): a run would replace it; give another name";
    return "";
}

SeriesReader::SeriesReader(const std::string& path) : handles_(std::make_unique<Handles>()), path_(path) {
    quietLibrary();
    const Hid fapl = fileAccess(path);
    // A file that is missing or cannot be read is said to be so, not "not HDF5".
    if (::access(path.c_str(), R_OK) != 0) throw FileError(systemReason("cannot read", path));
    const auto [verified, size] = checkHead(path);
    fileSize_ = size;
    verified_ = verified;
    if (!isHdf5File(path)) throw FileError("'" + path + "' is not an HDF5 file");
    if (!verified) sayUnverified(path);
    handles_->file = checked(H5Fopen(path.c_str(), H5F_ACC_RDONLY, fapl.get()), H5Fclose, path, "cannot open");
    const hid_t file = handles_->file.get();
    const std::string where = "the file's ";
    run_.format = readNumber<std::int32_t>(file, rowOf(RunAttributes, "format"), path, where);
    if (run_.format < OldestSeriesFormat || run_.format > SeriesFormat)
        throw FileError("'" + path + "' is a series file of format " + std::to_string(run_.format) +
                        "; this program reads formats " + std::to_string(OldestSeriesFormat) + " to " +
                        std::to_string(SeriesFormat));
    run_.program = readText(file, rowOf(RunAttributes, "program"), path, where);
    run_.commandLine = readText(file, rowOf(RunAttributes, "command_line"), path, where);
    run_.points = readNumber<std::uint64_t>(file, rowOf(RunAttributes, "points"), path, where);
    run_.runSeed = readNumber<std::uint64_t>(file, rowOf(RunAttributes, "run_seed"), path, where);
    (void)readText(file, rowOf(RunAttributes, "energy"), path, where);
    if (run_.points < 1 || run_.points > MaxPoints)
        throw FileError("'" + path + "': a run of " + std::to_string(run_.points) + " points is not one this program makes");
    handles_->points = checked(H5Gopen2(file, "points", H5P_DEFAULT), H5Gclose, path, "not a series file: no /points");
    Names names{{}, static_cast<std::size_t>(run_.points)};
    hsize_t position = 0;
    check(H5Literate(handles_->points.get(), H5_INDEX_CRT_ORDER, H5_ITER_INC, &position, collectName, &names), path,
          "cannot list /points");
    if (names.names.size() > run_.points)
        throw FileError("'" + path + "' holds more points than its run of " + std::to_string(run_.points));
    std::set<std::uint64_t> seen;
    for (const std::string& name : names.names) {
        if (name.empty() || name.size() > 19 || name.find_first_not_of("0123456789") != std::string::npos ||
            std::stoull(name) >= run_.points || std::to_string(std::stoull(name)) != name ||
            !seen.insert(std::stoull(name)).second)
            throw FileError("'" + path + "': /points/" + name + " is not a point");
        points_.push_back(std::stoull(name));
    }
}

SeriesReader::~SeriesReader() = default;

void SeriesReader::open(std::uint64_t index) const {
    if (handles_->open == index) return;
    handles_->open = std::numeric_limits<std::uint64_t>::max();
    handles_->datasets.clear();
    const std::string name = std::to_string(index);
    const std::string point = "point " + name;
    const Hid group = checked(H5Gopen2(handles_->points.get(), name.c_str(), H5P_DEFAULT), H5Gclose, path_,
                              "no point " + name);
    const hid_t g = group.get();
    const std::string where = point + "'s ";
    SeriesPoint info;
    const auto number = [&]<class T>(const char* key, T) {
        return readNumber<T>(g, rowOf(PointAttributes, key), path_, where);
    };
    info.point = number("point", std::uint64_t{});
    info.size = number("size", std::int32_t{});
    info.temperature = number("temperature", double{});
    info.field = number("field", double{});
    info.algorithm = readText(g, rowOf(PointAttributes, "algorithm"), path_, where);
    if (H5Aexists(g, "lattice") > 0) {
        const std::string lattice = readText(g, rowOf(OptionalPointAttributes, "lattice"), path_, where);
        const auto kind = lattice::latticeNamed(lattice);
        if (!kind || lattice.empty())
            throw FileError("'" + path_ + "': " + point + " is on the lattice '" + lattice + "': not what a run writes");
        info.lattice = *kind;
    }
    info.sweeps = number("sweeps", std::int32_t{});
    info.blocks = number("blocks", std::int32_t{});
    info.discard = number("discard", std::int32_t{});
    info.every = number("every", std::int32_t{});
    info.seed = number("seed", std::uint64_t{});
    const auto notARun = [&](const std::string& why) {
        return FileError("'" + path_ + "': " + point + " " + why + ": not what a run writes");
    };
    if (info.point != index) throw notARun("says it is point " + std::to_string(info.point));
    const auto sizes = sizesOf(info.algorithm, info.lattice);
    if (!sizes) throw notARun("is of the algorithm '" + info.algorithm + "'");
    if (!sizes->holds(info.size)) throw notARun("has the size " + std::to_string(info.size) + " with " + info.algorithm);
    if (!usableTemperature(info.temperature) || !usableField(info.field))
        throw notARun("is at T = " + formatGeneral(info.temperature, 6) + ", H = " + formatGeneral(info.field, 6));
    if (info.sweeps < LeastSweeps || info.blocks < LeastBlocks || info.discard < LeastDiscard || info.every < 1 ||
        static_cast<std::int64_t>(info.every) > static_cast<std::int64_t>(info.sweeps) * info.blocks)
        throw notARun("has " + std::to_string(info.blocks) + " blocks of " + std::to_string(info.sweeps) +
                      " sweeps after " + std::to_string(info.discard) + ", every " + std::to_string(info.every) +
                      "th kept");
    info.count = static_cast<std::uint64_t>(info.sweeps) * static_cast<std::uint64_t>(info.blocks) /
                 static_cast<std::uint64_t>(info.every);
    // The kept sweeps' datasets, then (with the attribute discarded) the discarded
    // sweeps' of the same names with DiscardedSuffix.
    const auto datasets = [&](const std::string& suffix, std::uint64_t count) {
        for (const PointDataset& row : PointDatasets)
            if (row.since <= run_.format) {
                const std::string set = row.name + suffix;
                handles_->datasets.push_back(datasetOf(g, {set.c_str(), row.integer ? Stored::Int64 : Stored::Float32},
                                                       count, fileSize_, path_, point));
            }
    };
    datasets("", info.count);
    if (H5Aexists(g, "discarded") > 0) {
        info.discarded = readNumber<std::uint64_t>(g, rowOf(OptionalPointAttributes, "discarded"), path_, where);
        const std::uint64_t leading = static_cast<std::uint64_t>(info.sweeps) * static_cast<std::uint64_t>(info.discard) /
                                      static_cast<std::uint64_t>(info.every);
        if (info.discarded != leading)
            throw notARun("keeps " + std::to_string(info.discarded) + " discarded sweeps of " + std::to_string(leading));
        datasets(DiscardedSuffix, info.discarded);
    }
    handles_->info = info;
    handles_->open = index;
}

SeriesPoint SeriesReader::point(std::uint64_t index) const {
    open(index);
    return handles_->info;
}

void SeriesReader::read(std::uint64_t index, std::uint64_t first, std::size_t n, std::int64_t* e,
                        std::int64_t* m, double* f) const {
    readPart(index, false, first, n, e, m, f);
}

void SeriesReader::readDiscarded(std::uint64_t index, std::uint64_t first, std::size_t n, std::int64_t* e,
                                 std::int64_t* m, double* f) const {
    readPart(index, true, first, n, e, m, f);
}

void SeriesReader::readPart(std::uint64_t index, bool discarded, std::uint64_t first, std::size_t n, std::int64_t* e,
                            std::int64_t* m, double* f) const {
    open(index);
    const SeriesPoint& info = handles_->info;
    const std::string name = std::to_string(index);
    const std::uint64_t count = discarded ? info.discarded : info.count;
    if (first > count || n > count - first)
        throw FileError("'" + path_ + "': values beyond the end of point " + name + "'s " +
                        (discarded ? "discarded sweeps" : "series"));
    // The discarded sweeps' datasets follow the kept ones'.
    const std::size_t from = discarded ? handles_->datasets.size() / 2 : 0;
    const std::string suffix = discarded ? DiscardedSuffix : "";
    if (f && !holdsFourierPower())
        throw FileError("'" + path_ + "' is a series file of format " + std::to_string(run_.format) +
                        ", which holds no Fourier power F");
    const hsize_t length = n;
    const Hid memory = checked(H5Screate_simple(1, &length, nullptr), H5Sclose, path_, "cannot set up HDF5");
    std::int64_t* const values[] = {e, m};
    for (std::size_t k = 0; k < std::size(values) + (f ? 1 : 0); ++k) {
        const hid_t set = handles_->datasets[from + k].get();
        const Hid selection = piece(set, first, n, path_);
        check(H5Dread(set, k < std::size(values) ? H5T_NATIVE_INT64 : H5T_NATIVE_DOUBLE, memory.get(),
                      selection.get(), H5P_DEFAULT, k < std::size(values) ? static_cast<void*>(values[k]) : f),
              path_, "cannot read the series of point " + name);
    }
    const auto beyond = [&](std::size_t j, const std::string& what) {
        return FileError("'" + path_ + "': point " + name + " (L = " + std::to_string(info.size) + "): sweep " +
                         std::to_string(first + j) + " has " + what + ", beyond what the lattice allows");
    };
    // E = -B with |B| <= the bonds, |M| <= the sites (compared without negating).
    const std::int64_t sites = lattice::sitesOf(info.lattice, info.size);
    const std::int64_t bounds[] = {lattice::bondsOf(info.lattice, info.size), sites};
    for (std::size_t k = 0; k < std::size(values); ++k)
        for (std::size_t j = 0; j < n; ++j)
            if (values[k][j] < -bounds[k] || values[k][j] > bounds[k])
                throw beyond(j, PointDatasets[k].name + suffix + " = " + std::to_string(values[k][j]));
    // 0 <= |M(k)|^2 <= (sites)^2, with room for the rounding of the sums that form
    // it and of the float32 it is kept as.
    if (f) {
        const double most = static_cast<double>(sites) * static_cast<double>(sites) * (1.0 + 1e-6);
        for (std::size_t j = 0; j < n; ++j)
            if (!(f[j] >= 0.0 && f[j] <= most)) throw beyond(j, "F" + suffix + " = " + formatGeneral(f[j], 6));
    }
}

}  // namespace ising::batch::files
