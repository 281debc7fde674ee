/*
 * Reads an HDF5 series file and hands its points to a visitor, one after another. A first walk
 * over /points reads and checks the settings of all points and sorts them by index; only then is
 * the visitor called. Together with the settings it gets a function that opens the point's group
 * again and streams B and M in pieces, so sweeps are read from disk only on demand and never held
 * as a whole. Failures of the library come back as negative numbers and are turned into
 * SeriesFileError, and identifiers are owned by handles that close them when such an exception
 * passes through.
 */
#include "batch/fss/SeriesFile.h"

#include <hdf5.h>

#include <algorithm>
#include <filesystem>
#include <vector>

namespace ising::batch::fss {

namespace {

// The layout read here: a group /points with one group per point, holding the
// int64 datasets B and M (one value per measured sweep, blocks * sweeps of them)
// and the point's settings as attributes size, temperature, field, algorithm,
// sweeps, blocks, discard, seed and point.

// An HDF5 identifier, closed with its own function.
class Handle {
public:
    Handle(hid_t id, herr_t (*close)(hid_t), const std::string& what) : id_(id), close_(close) {
        // Throwing from the constructor means the destructor does not run, so the close function
        // is not called with an invalid identifier.
        if (id_ < 0) throw SeriesFileError(what);
    }
    ~Handle() { close_(id_); }
    // A copy would close the same identifier a second time.
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    operator hid_t() const { return id_; }

private:
    hid_t id_;
    herr_t (*close_)(hid_t);
};

// T must be the C++ type that `type` describes, because the library writes that many bytes to
// `value`. It converts between numeric types on reading, so the file may store a number in another
// width.
template <class T>
T numberAttribute(hid_t group, const char* name, hid_t type, const std::string& where) {
    // Zero means absent and a negative result a failed query; both are reported as a missing
    // attribute.
    if (H5Aexists(group, name) <= 0) throw SeriesFileError(where + " has no attribute '" + name + "'");
    const Handle attribute(H5Aopen(group, name, H5P_DEFAULT), H5Aclose, where + ": cannot open '" + name + "'");
    T value{};
    if (H5Aread(attribute, type, &value) < 0) throw SeriesFileError(where + ": '" + name + "' is not a number");
    return value;
}

std::string textAttribute(hid_t group, const char* name, const std::string& where) {
    if (H5Aexists(group, name) <= 0) throw SeriesFileError(where + " has no attribute '" + name + "'");
    const Handle attribute(H5Aopen(group, name, H5P_DEFAULT), H5Aclose, where + ": cannot open '" + name + "'");
    const Handle type(H5Aget_type(attribute), H5Tclose, where + ": '" + name + "' has no type");
    if (H5Tget_class(type) != H5T_STRING) throw SeriesFileError(where + ": '" + name + "' is not text");
    const Handle memory(H5Tcopy(H5T_C_S1), H5Tclose, "string type");
    // HDF5 stores strings in two ways, and each needs its own way of reading. With variable length
    // the library allocates the text and gives back a pointer, which must be released with the
    // library's own function once it has been copied.
    if (H5Tis_variable_str(type) > 0) {
        H5Tset_size(memory, H5T_VARIABLE);
        char* text = nullptr;
        if (H5Aread(attribute, memory, &text) < 0 || text == nullptr)
            throw SeriesFileError(where + ": cannot read '" + name + "'");
        std::string value(text);
        H5free_memory(text);
        return value;
    }
    const std::size_t length = H5Tget_size(type);
    // A fixed-length string may fill its whole size without a terminator, so one byte more is
    // requested: a 5-byte text is read into 6 bytes, and the last one ends it.
    H5Tset_size(memory, length + 1);
    std::vector<char> text(length + 1, '\0');
    if (H5Aread(attribute, memory, text.data()) < 0) throw SeriesFileError(where + ": cannot read '" + name + "'");
    return std::string(text.data());
}

SeriesPoint pointOf(hid_t group, const std::string& where) {
    SeriesPoint point;
    point.size = numberAttribute<std::int32_t>(group, "size", H5T_NATIVE_INT32, where);
    point.temperature = numberAttribute<double>(group, "temperature", H5T_NATIVE_DOUBLE, where);
    point.field = numberAttribute<double>(group, "field", H5T_NATIVE_DOUBLE, where);
    point.algorithm = textAttribute(group, "algorithm", where);
    point.sweeps = numberAttribute<std::int64_t>(group, "sweeps", H5T_NATIVE_INT64, where);
    point.blocks = numberAttribute<std::int32_t>(group, "blocks", H5T_NATIVE_INT32, where);
    point.discard = numberAttribute<std::int32_t>(group, "discard", H5T_NATIVE_INT32, where);
    point.seed = numberAttribute<std::uint64_t>(group, "seed", H5T_NATIVE_UINT64, where);
    point.index = numberAttribute<std::int64_t>(group, "point", H5T_NATIVE_INT64, where);
    // Dividing the limit instead of multiplying the counts avoids overflow, and the test for
    // blocks < 1 comes first so that the divisor is not zero. At most 2^40 sweeps pass: with 20
    // blocks, up to 54975581388 per block. The product formed later in readSeriesFile relies on
    // this.
    if (point.size < 1 || point.size > 4096 || point.sweeps < 1 || point.blocks < 1 ||
        point.sweeps > (std::int64_t{1} << 40) / point.blocks)
        throw SeriesFileError(where + ": size " + std::to_string(point.size) + ", " + std::to_string(point.blocks) +
                              " blocks of " + std::to_string(point.sweeps) + " sweeps is not a run's point");
    return point;
}

// Streams datasets B and M of a point's group in pieces of a fixed length.
void readSweeps(hid_t group, const std::string& where, std::int64_t expected, const SeriesChunk& chunk) {
    const auto open = [&](const char* name) {
        // Checked before opening so that a missing dataset gets a message of its own.
        if (H5Lexists(group, name, H5P_DEFAULT) <= 0) throw SeriesFileError(where + " has no dataset '" + name + "'");
        return H5Dopen2(group, name, H5P_DEFAULT);
    };
    const Handle bonds(open("B"), H5Dclose, where + ": cannot open 'B'");
    const Handle magnetisations(open("M"), H5Dclose, where + ": cannot open 'M'");
    for (const hid_t dataset : {static_cast<hid_t>(bonds), static_cast<hid_t>(magnetisations)}) {
        const Handle space(H5Dget_space(dataset), H5Sclose, where + ": a dataset without a shape");
        hsize_t length = 0;
        // The rank has to be tested first: the next call writes one length per dimension, and
        // there is room for only one.
        if (H5Sget_simple_extent_ndims(space) != 1 || H5Sget_simple_extent_dims(space, &length, nullptr) != 1 ||
            static_cast<std::int64_t>(length) != expected)
            throw SeriesFileError(where + ": B and M must hold one value for each of the " + std::to_string(expected) +
                                  " measured sweeps");
    }
    // 65536 values per piece, which makes 512 KiB for each of the two buffers whatever the length
    // of the series.
    constexpr hsize_t piece = 1 << 16;
    std::vector<std::int64_t> b(piece), m(piece);
    for (hsize_t start = 0; start < static_cast<hsize_t>(expected); start += piece) {
        // The last piece may be shorter: 150000 sweeps arrive as 65536, 65536 and 18928.
        hsize_t count = std::min<hsize_t>(piece, static_cast<hsize_t>(expected) - start);
        // Both datasets are read at the same offset and count, so that entry i of either buffer
        // belongs to the same sweep.
        for (const auto& [dataset, buffer] : {std::pair{static_cast<hid_t>(bonds), b.data()},
                                              std::pair{static_cast<hid_t>(magnetisations), m.data()}}) {
            const Handle file(H5Dget_space(dataset), H5Sclose, where + ": a dataset without a shape");
            const Handle memory(H5Screate_simple(1, &count, nullptr), H5Sclose, "memory space");
            if (H5Sselect_hyperslab(file, H5S_SELECT_SET, &start, nullptr, &count, nullptr) < 0 ||
                H5Dread(dataset, H5T_NATIVE_INT64, memory, file, H5P_DEFAULT, buffer) < 0)
                throw SeriesFileError(where + ": cannot read its sweeps");
        }
        // The spans point into buffers that the next round overwrites, so a consumer must copy
        // whatever it wants to keep.
        chunk(std::span(b).first(count), std::span(m).first(count));
    }
}

}  // namespace

void readSeriesFile(const std::string& path, const SeriesVisitor& visit) {
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);  // errors are reported here, not printed by the library
    std::error_code error;
    // With an error code the call does not throw; a path that cannot be examined counts as
    // missing.
    if (!std::filesystem::exists(path, error)) throw SeriesFileError("no such file");
    if (std::filesystem::is_directory(path, error)) throw SeriesFileError("a folder, not a series file");
    if (H5Fis_hdf5(path.c_str()) <= 0) throw SeriesFileError("not an HDF5 file (or it cannot be read)");
    const Handle file(H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), H5Fclose, "cannot open the file");
    if (H5Lexists(file, "points", H5P_DEFAULT) <= 0) throw SeriesFileError("no group /points of series");
    const Handle points(H5Gopen2(file, "points", H5P_DEFAULT), H5Gclose, "cannot open /points");
    H5G_info_t info;
    if (H5Gget_info(points, &info) < 0) throw SeriesFileError("cannot list /points");
    std::vector<std::pair<SeriesPoint, std::string>> found;
    for (hsize_t k = 0; k < info.nlinks; ++k) {
        // Called without a buffer, this returns the length of the name. The second call fills a
        // buffer with one byte more for the terminator, which the resize then removes.
        const ssize_t length = H5Lget_name_by_idx(points, ".", H5_INDEX_NAME, H5_ITER_INC, k, nullptr, 0, H5P_DEFAULT);
        if (length < 0) throw SeriesFileError("cannot list /points");
        std::string name(static_cast<std::size_t>(length) + 1, '\0');
        H5Lget_name_by_idx(points, ".", H5_INDEX_NAME, H5_ITER_INC, k, name.data(), name.size(), H5P_DEFAULT);
        name.resize(static_cast<std::size_t>(length));
        const std::string where = "/points/" + name;
        const Handle group(H5Gopen2(points, name.c_str(), H5P_DEFAULT), H5Gclose, where + " is not a group");
        found.emplace_back(pointOf(group, where), name);
    }
    // The links were listed by name, where "10" comes before "2"; callers are promised the order
    // of the index.
    std::ranges::sort(found, [](const auto& a, const auto& b) { return a.first.index < b.first.index; });
    for (const auto& [point, name] : found) {
        const std::string where = "/points/" + name;
        // The reading function refers to local variables here, so the visitor may use it only
        // until it returns. Each call opens the group again and starts from the first sweep.
        visit(point, [&](const SeriesChunk& chunk) {
            const Handle group(H5Gopen2(points, name.c_str(), H5P_DEFAULT), H5Gclose, where + " is not a group");
            readSweeps(group, where, point.sweeps * point.blocks, chunk);
        });
    }
}

}  // namespace ising::batch::fss
