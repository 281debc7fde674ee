/*
 * Turns points held in memory into an HDF5 file through the C interface of the library. A
 * writeSeriesFile call creates the file and its points group, then hands that group and a running
 * number to a callback, which normally passes one SimulatedPoint on to writePoint. That in turn
 * creates the point's group and fills it with the helpers in detail. Each function closes the
 * handles it opened once it is done with them, inner ones before outer ones, and the checked steps
 * end in an exception when HDF5 reports failure.
 */
#pragma once
// Writes series files in the layout that batch/fss/SeriesFile.cpp reads, for the
// tests and the benchmark: /points/<index> groups with datasets B and M and the
// point's settings as attributes.
#include <hdf5.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/batch/fss/SimulatedStudy.h"

namespace ising::batch::fss::fixture {

namespace detail {

// HDF5 reports failure by a negative number, both for status codes and for the identifiers of new
// objects, so one test serves both; long long holds either type.
inline void check(long long status, const char* what) {
    if (status < 0) throw std::runtime_error(std::string("writing a series file: ") + what);
}

// `type` must be the native HDF5 type that matches T, such as H5T_NATIVE_INT32 for a std::int32_t:
// HDF5 reads the value through its address and cannot see a mismatch.
template <class T>
void attribute(hid_t group, const char* name, hid_t type, const T& value) {
    const hid_t space = H5Screate(H5S_SCALAR);
    const hid_t attribute = H5Acreate2(group, name, type, space, H5P_DEFAULT, H5P_DEFAULT);
    check(H5Awrite(attribute, type, &value), name);
    H5Aclose(attribute);
    H5Sclose(space);
}

inline void textAttribute(hid_t group, const char* name, const std::string& value) {
    // The predefined string type cannot be changed, so a copy gets the length. It counts the
    // closing null as well: "wolff" takes 6 bytes. Being a copy, it has to be closed like the
    // other handles.
    const hid_t type = H5Tcopy(H5T_C_S1);
    H5Tset_size(type, value.size() + 1);
    const hid_t space = H5Screate(H5S_SCALAR);
    const hid_t attribute = H5Acreate2(group, name, type, space, H5P_DEFAULT, H5P_DEFAULT);
    check(H5Awrite(attribute, type, value.c_str()), name);
    H5Aclose(attribute);
    H5Sclose(space);
    H5Tclose(type);
}

inline void dataset(hid_t group, const char* name, const std::vector<std::int64_t>& values) {
    const hsize_t length = values.size();
    const hid_t space = H5Screate_simple(1, &length, nullptr);
    // Stored as 64-bit little-endian integers on any machine; H5Dwrite converts from the native
    // type of the vector.
    const hid_t set = H5Dcreate2(group, name, H5T_STD_I64LE, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    check(H5Dwrite(set, H5T_NATIVE_INT64, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()), name);
    H5Dclose(set);
    H5Sclose(space);
}

}  // namespace detail

// One point's group; `bonds` and `magnetisations` as they are to be stored.
inline void writePoint(hid_t points, const SeriesPoint& p, const std::vector<std::int64_t>& bonds,
                       const std::vector<std::int64_t>& magnetisations) {
    char name[32];
    // Padded to six digits, so point 7 becomes "000007" and the order of the names is that of the
    // indices up to 999999. The longest 64-bit number has 20 characters and fits the buffer.
    std::snprintf(name, sizeof name, "%06lld", static_cast<long long>(p.index));
    // The name comes from the index of the point, so two points of one file must not share an
    // index: the second group could not be created and check would throw.
    const hid_t group = H5Gcreate2(points, name, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    detail::check(group, "a point's group");
    detail::attribute(group, "size", H5T_NATIVE_INT32, p.size);
    detail::attribute(group, "temperature", H5T_NATIVE_DOUBLE, p.temperature);
    detail::attribute(group, "field", H5T_NATIVE_DOUBLE, p.field);
    detail::textAttribute(group, "algorithm", p.algorithm);
    detail::attribute(group, "sweeps", H5T_NATIVE_INT64, p.sweeps);
    detail::attribute(group, "blocks", H5T_NATIVE_INT32, p.blocks);
    detail::attribute(group, "discard", H5T_NATIVE_INT32, p.discard);
    detail::attribute(group, "seed", H5T_NATIVE_UINT64, p.seed);
    detail::attribute(group, "point", H5T_NATIVE_INT64, p.index);
    detail::dataset(group, "B", bonds);
    detail::dataset(group, "M", magnetisations);
    H5Gclose(group);
}

// A file of points, each written by `write(points group, k)`.
template <class Write>
void writeSeriesFile(const std::string& path, std::size_t count, Write write) {
    // An existing file of this name is emptied and replaced.
    const hid_t file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    detail::check(file, "the file");
    const hid_t points = H5Gcreate2(file, "points", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    for (std::size_t k = 0; k < count; ++k) write(points, k);
    H5Gclose(points);
    H5Fclose(file);
}

// The plain case: the points are stored as they were simulated. A caller that needs other contents
// can use the template above with its own callback.
inline void writeSeriesFile(const std::string& path, const std::vector<SimulatedPoint>& simulated) {
    writeSeriesFile(path, simulated.size(), [&](hid_t points, std::size_t k) {
        writePoint(points, simulated[k].point, simulated[k].bonds, simulated[k].magnetisations);
    });
}

}  // namespace ising::batch::fss::fixture
