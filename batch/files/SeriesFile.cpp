#include "batch/files/SeriesFile.h"

#include <hdf5.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <utility>

namespace ising::batch::files {

namespace {

// An HDF5 identifier closed with its own function.
class Hid {
public:
    Hid() = default;
    Hid(hid_t id, herr_t (*close)(hid_t)) : id_(id), close_(close) {}
    Hid(Hid&& other) noexcept : id_(std::exchange(other.id_, -1)), close_(other.close_) {}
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
    hid_t id_ = -1;
    herr_t (*close_)(hid_t) = nullptr;
};

// HDF5 reports failures through return values here, not on standard error.
void quietLibrary() {
    static const bool quiet = [] {
        H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
        return true;
    }();
    (void)quiet;
}

// Throws FileError naming `path` when `id` is not a valid identifier.
Hid checked(hid_t id, herr_t (*close)(hid_t), const std::string& path, const std::string& what) {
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
    if (ordered)
        check(H5Pset_link_creation_order(plist.get(), H5P_CRT_ORDER_TRACKED | H5P_CRT_ORDER_INDEXED), path,
              "cannot set up HDF5");
    return plist;
}

Hid stringType(const std::string& path) {
    Hid type = checked(H5Tcopy(H5T_C_S1), H5Tclose, path, "cannot set up HDF5");
    check(H5Tset_size(type.get(), H5T_VARIABLE), path, "cannot set up HDF5");
    check(H5Tset_cset(type.get(), H5T_CSET_UTF8), path, "cannot set up HDF5");
    return type;
}

// Scalar attributes.
void writeAttribute(hid_t object, const char* name, hid_t fileType, hid_t memoryType, const void* value,
                    const std::string& path) {
    Hid space = checked(H5Screate(H5S_SCALAR), H5Sclose, path, "cannot set up HDF5");
    Hid attribute = checked(H5Acreate2(object, name, fileType, space.get(), H5P_DEFAULT, H5P_DEFAULT), H5Aclose,
                            path, std::string("cannot write the attribute ") + name);
    check(H5Awrite(attribute.get(), memoryType, value), path, std::string("cannot write the attribute ") + name);
}

template <class T>
void writeNumber(hid_t object, const char* name, T value, const std::string& path) {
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

template <class T>
T readNumber(hid_t object, const char* name, const std::string& path) {
    Hid attribute = checked(H5Aopen(object, name, H5P_DEFAULT), H5Aclose, path,
                            std::string("not a series file: no attribute ") + name);
    T value{};
    hid_t type = H5T_NATIVE_UINT64;
    if constexpr (std::is_same_v<T, double>) type = H5T_NATIVE_DOUBLE;
    if constexpr (std::is_same_v<T, std::int32_t>) type = H5T_NATIVE_INT32;
    check(H5Aread(attribute.get(), type, &value), path, std::string("cannot read the attribute ") + name);
    return value;
}

std::string readText(hid_t object, const char* name, const std::string& path) {
    Hid attribute = checked(H5Aopen(object, name, H5P_DEFAULT), H5Aclose, path,
                            std::string("not a series file: no attribute ") + name);
    const Hid type = stringType(path);
    char* text = nullptr;
    check(H5Aread(attribute.get(), type.get(), &text), path, std::string("cannot read the attribute ") + name);
    std::string value = text ? text : "";
    H5free_memory(text);
    return value;
}

// Selects values first .. first + n - 1 of a one-dimensional dataset.
Hid piece(hid_t dataset, std::uint64_t first, std::size_t n, const std::string& path) {
    Hid space = checked(H5Dget_space(dataset), H5Sclose, path, "cannot read a dataset's size");
    const hsize_t start = first, count = n;
    check(H5Sselect_hyperslab(space.get(), H5S_SELECT_SET, &start, nullptr, &count, nullptr), path,
          "values beyond a dataset's end");
    return space;
}

}  // namespace

struct SeriesWriter::Handles {
    Hid file, points;
};

SeriesWriter::SeriesWriter(const std::string& path, const SeriesRun& run, const std::string& openAs)
    : handles_(std::make_unique<Handles>()), path_(path) {
    quietLibrary();
    const Hid fapl = fileAccess(path);
    const Hid fcpl = untimed(H5P_FILE_CREATE, path, false);
    handles_->file = checked(H5Fcreate((openAs.empty() ? path : openAs).c_str(), H5F_ACC_TRUNC, fcpl.get(), fapl.get()), H5Fclose, path,
                             "cannot create the series file");
    const hid_t file = handles_->file.get();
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
    writeNumber(g, "sweeps", info.sweeps, path);
    writeNumber(g, "blocks", info.blocks, path);
    writeNumber(g, "discard", info.discard, path);
    writeNumber(g, "every", info.every, path);
    writeNumber(g, "seed", info.seed, path);

    const Hid dcpl = untimed(H5P_DATASET_CREATE, path, false);
    const hsize_t count = info.count;
    if (count > 0) {
        const hsize_t chunk = std::min<hsize_t>(count, SeriesChunk);
        check(H5Pset_chunk(dcpl.get(), 1, &chunk), path, "cannot set up HDF5");
        check(H5Pset_shuffle(dcpl.get()), path, "cannot set up HDF5");
        check(H5Pset_deflate(dcpl.get(), 4), path, "cannot set up HDF5");
    }
    const Hid space = checked(H5Screate_simple(1, &count, nullptr), H5Sclose, path, "cannot set up HDF5");
    const auto dataset = [&](const char* which) {
        return checked(H5Dcreate2(g, which, H5T_STD_I64LE, space.get(), H5P_DEFAULT, dcpl.get(), H5P_DEFAULT),
                       H5Dclose, path, "cannot create /points/" + name + "/" + which);
    };
    const Hid e = dataset("E"), m = dataset("M");
    std::vector<std::int64_t> energies(SeriesChunk), magnetisations(SeriesChunk);
    for (std::uint64_t first = 0; first < info.count; first += SeriesChunk) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(SeriesChunk, info.count - first));
        source(energies.data(), magnetisations.data(), n);
        const hsize_t length = n;
        const Hid memory = checked(H5Screate_simple(1, &length, nullptr), H5Sclose, path, "cannot set up HDF5");
        for (const auto& [set, values] : {std::pair{e.get(), energies.data()}, std::pair{m.get(), magnetisations.data()}}) {
            const Hid selection = piece(set, first, n, path);
            check(H5Dwrite(set, H5T_NATIVE_INT64, memory.get(), selection.get(), H5P_DEFAULT, values), path,
                  "cannot write the series of point " + name);
        }
    }
}

void SeriesWriter::close() {
    handles_->points.closeNow();
    if (!handles_->file.closeNow()) throw FileError("'" + path_ + "': cannot write the series file");
}

struct SeriesReader::Handles {
    Hid file, points;
    // The datasets of the point read last.
    std::uint64_t open = std::numeric_limits<std::uint64_t>::max();
    Hid e, m;
};

namespace {

herr_t collectName(hid_t, const char* name, const H5L_info_t*, void* data) {
    auto& names = *static_cast<std::vector<std::string>*>(data);
    names.emplace_back(name);
    return 0;
}

}  // namespace

bool isHdf5File(const std::string& path) {
    quietLibrary();
    return ::access(path.c_str(), R_OK) == 0 && H5Fis_hdf5(path.c_str()) > 0;
}

SeriesReader::SeriesReader(const std::string& path) : handles_(std::make_unique<Handles>()), path_(path) {
    quietLibrary();
    const Hid fapl = fileAccess(path);
    // A file that is missing or cannot be read is said to be so, not "not HDF5".
    if (::access(path.c_str(), R_OK) != 0) throw FileError(systemReason("cannot read", path));
    if (!isHdf5File(path)) throw FileError("'" + path + "' is not an HDF5 file");
    handles_->file = checked(H5Fopen(path.c_str(), H5F_ACC_RDONLY, fapl.get()), H5Fclose, path, "cannot open");
    const hid_t file = handles_->file.get();
    run_.format = readNumber<std::int32_t>(file, "format", path);
    if (run_.format != SeriesFormat)
        throw FileError("'" + path + "' is a series file of format " + std::to_string(run_.format) +
                        "; this program reads format " + std::to_string(SeriesFormat));
    run_.program = readText(file, "program", path);
    run_.commandLine = readText(file, "command_line", path);
    run_.points = readNumber<std::uint64_t>(file, "points", path);
    run_.runSeed = readNumber<std::uint64_t>(file, "run_seed", path);
    handles_->points = checked(H5Gopen2(file, "points", H5P_DEFAULT), H5Gclose, path, "not a series file: no /points");
    std::vector<std::string> names;
    hsize_t position = 0;
    check(H5Literate(handles_->points.get(), H5_INDEX_CRT_ORDER, H5_ITER_INC, &position, collectName, &names), path,
          "cannot list /points");
    for (const std::string& name : names) {
        if (name.empty() || name.size() > 19 || name.find_first_not_of("0123456789") != std::string::npos)
            throw FileError("'" + path + "': /points/" + name + " is not a point");
        points_.push_back(std::stoull(name));
    }
}

SeriesReader::~SeriesReader() = default;

SeriesPoint SeriesReader::point(std::uint64_t index) const {
    const std::string name = std::to_string(index);
    const Hid group = checked(H5Gopen2(handles_->points.get(), name.c_str(), H5P_DEFAULT), H5Gclose, path_,
                              "no point " + name);
    const hid_t g = group.get();
    SeriesPoint info;
    info.point = readNumber<std::uint64_t>(g, "point", path_);
    info.size = readNumber<std::int32_t>(g, "size", path_);
    info.temperature = readNumber<double>(g, "temperature", path_);
    info.field = readNumber<double>(g, "field", path_);
    info.algorithm = readText(g, "algorithm", path_);
    info.sweeps = readNumber<std::int32_t>(g, "sweeps", path_);
    info.blocks = readNumber<std::int32_t>(g, "blocks", path_);
    info.discard = readNumber<std::int32_t>(g, "discard", path_);
    info.every = readNumber<std::int32_t>(g, "every", path_);
    info.seed = readNumber<std::uint64_t>(g, "seed", path_);
    const Hid e = checked(H5Dopen2(g, "E", H5P_DEFAULT), H5Dclose, path_, "point " + name + " has no E");
    const Hid space = checked(H5Dget_space(e.get()), H5Sclose, path_, "cannot read a dataset's size");
    hsize_t count = 0;
    if (H5Sget_simple_extent_ndims(space.get()) != 1 || H5Sget_simple_extent_dims(space.get(), &count, nullptr) != 1)
        throw FileError("'" + path_ + "': point " + name + " has no series of one dimension");
    info.count = count;
    return info;
}

void SeriesReader::read(std::uint64_t index, std::uint64_t first, std::size_t n, std::int64_t* e,
                        std::int64_t* m) const {
    const std::string name = std::to_string(index);
    if (handles_->open != index) {
        handles_->open = std::numeric_limits<std::uint64_t>::max();
        const std::string prefix = "points/" + name + "/";
        handles_->e = checked(H5Dopen2(handles_->file.get(), (prefix + "E").c_str(), H5P_DEFAULT), H5Dclose, path_,
                              "point " + name + " has no E");
        handles_->m = checked(H5Dopen2(handles_->file.get(), (prefix + "M").c_str(), H5P_DEFAULT), H5Dclose, path_,
                              "point " + name + " has no M");
        handles_->open = index;
    }
    const hsize_t length = n;
    const Hid memory = checked(H5Screate_simple(1, &length, nullptr), H5Sclose, path_, "cannot set up HDF5");
    for (const auto& [set, values] : {std::pair{handles_->e.get(), e}, std::pair{handles_->m.get(), m}}) {
        const Hid selection = piece(set, first, n, path_);
        check(H5Dread(set, H5T_NATIVE_INT64, memory.get(), selection.get(), H5P_DEFAULT, values), path_,
              "cannot read the series of point " + name);
    }
}

}  // namespace ising::batch::files
