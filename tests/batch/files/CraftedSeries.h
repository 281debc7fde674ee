#pragma once
// Series files made with the HDF5 library directly, not with the program's writer:
// a valid point of a run by default, with any attribute or dataset changed, so that
// the tests (and the fuzzer's seeds) can hand the reader what no run writes.
#include <hdf5.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ising::batch::files::crafted {

// An attribute's value: a scalar of the C type, or (a vector) one of shape (n,).
using Value = std::variant<std::int32_t, std::uint64_t, double, float, std::string, std::vector<std::int32_t>>;

struct Dataset {
    std::vector<std::int64_t> values;
    std::vector<double> reals;       // written instead of values when not empty
    std::optional<hsize_t> length;   // declared length when not values.size(); unwritten beyond
    hid_t type = H5T_STD_I64LE;      // as stored
    int rank = 1;                    // 2: values as one row of a 1 x n table
    bool fletcher = false;           // a filter the program does not write
};

struct CraftedSeries {
    std::map<std::string, Value> run = {{"format", std::int32_t{2}},     {"program", std::string("1.1.0")},
                                        {"command_line", std::string("x")}, {"points", std::uint64_t{1}},
                                        {"run_seed", std::uint64_t{7}},    {"energy", std::string("E")}};
    std::map<std::string, Value> point = {
        {"point", std::uint64_t{0}},       {"size", std::int32_t{4}},    {"temperature", 2.3},
        {"field", 0.0},                    {"algorithm", std::string("wolff")}, {"sweeps", std::int32_t{10}},
        {"blocks", std::int32_t{4}},       {"discard", std::int32_t{1}}, {"every", std::int32_t{1}},
        {"seed", std::uint64_t{9}}};
    std::string pointName = "0";
    std::map<std::string, Dataset> datasets;

    // Of series format 2 (E, M and the Fourier power F) or 1 (E and M only).
    explicit CraftedSeries(int format = 2) {
        // 40 sweeps of a 4 x 4 lattice: E = -B in steps of 8 from -32, M in steps of
        // 2, F between 0 and the sites squared.
        Dataset e, m, f;
        f.type = H5T_IEEE_F32LE;
        for (int k = 0; k < 40; ++k) {
            e.values.push_back(-32 + 8 * (k % 5));
            m.values.push_back(16 - 2 * (k % 9));
            f.reals.push_back(0.25 * (k % 7));
        }
        datasets = {{"E", e}, {"M", m}};
        if (format >= 2) datasets["F"] = f;
        run["format"] = std::int32_t{format};
    }
};

inline void writeValue(hid_t object, const std::string& name, const Value& value) {
    hid_t space = H5Screate(H5S_SCALAR), type = -1, memory = -1;
    const void* data = nullptr;
    const char* text = nullptr;
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::int32_t>) {
                type = H5Tcopy(H5T_STD_I32LE), memory = H5Tcopy(H5T_NATIVE_INT32), data = &v;
            } else if constexpr (std::is_same_v<T, std::uint64_t>) {
                type = H5Tcopy(H5T_STD_U64LE), memory = H5Tcopy(H5T_NATIVE_UINT64), data = &v;
            } else if constexpr (std::is_same_v<T, double>) {
                type = H5Tcopy(H5T_IEEE_F64LE), memory = H5Tcopy(H5T_NATIVE_DOUBLE), data = &v;
            } else if constexpr (std::is_same_v<T, float>) {
                type = H5Tcopy(H5T_IEEE_F32LE), memory = H5Tcopy(H5T_NATIVE_FLOAT), data = &v;
            } else if constexpr (std::is_same_v<T, std::string>) {
                type = H5Tcopy(H5T_C_S1);
                H5Tset_size(type, H5T_VARIABLE);
                H5Tset_cset(type, H5T_CSET_UTF8);
                memory = H5Tcopy(type);
                text = v.c_str();
                data = &text;
            } else {
                H5Sclose(space);
                const hsize_t n = v.size();
                space = H5Screate_simple(1, &n, nullptr);
                type = H5Tcopy(H5T_STD_I32LE), memory = H5Tcopy(H5T_NATIVE_INT32), data = v.data();
            }
        },
        value);
    const hid_t attribute = H5Acreate2(object, name.c_str(), type, space, H5P_DEFAULT, H5P_DEFAULT);
    H5Awrite(attribute, memory, data);
    H5Aclose(attribute);
    H5Tclose(type);
    H5Tclose(memory);
    H5Sclose(space);
}

// Writes `file` at `path` (no head: as a file of an older version, or another tool).
inline void write(const std::string& path, const CraftedSeries& file) {
    const hid_t fcpl = H5Pcreate(H5P_FILE_CREATE);
    H5Pset_link_creation_order(fcpl, H5P_CRT_ORDER_TRACKED | H5P_CRT_ORDER_INDEXED);
    const hid_t h5 = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    for (const auto& [name, value] : file.run) writeValue(h5, name, value);
    const hid_t points = H5Gcreate2(h5, "points", H5P_DEFAULT, fcpl, H5P_DEFAULT);
    const hid_t group = H5Gcreate2(points, file.pointName.c_str(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    for (const auto& [name, value] : file.point) writeValue(group, name, value);
    for (const auto& [name, set] : file.datasets) {
        const hsize_t written = set.reals.empty() ? set.values.size() : set.reals.size(),
                      length = set.length.value_or(written);
        const hsize_t dims[2] = {1, length}, chunk[2] = {1, std::min<hsize_t>(std::max<hsize_t>(length, 1), 16384)};
        const hid_t space = set.rank == 2 ? H5Screate_simple(2, dims, nullptr) : H5Screate_simple(1, &length, nullptr);
        const hid_t dcpl = H5Pcreate(H5P_DATASET_CREATE);
        H5Pset_chunk(dcpl, set.rank, set.rank == 2 ? chunk : chunk + 1);
        if (set.fletcher) H5Pset_fletcher32(dcpl);
        H5Pset_shuffle(dcpl);
        H5Pset_deflate(dcpl, 4);
        const hid_t dataset = H5Dcreate2(group, name.c_str(), set.type, space, H5P_DEFAULT, dcpl, H5P_DEFAULT);
        if (written > 0) {
            const hid_t memory = H5Screate_simple(1, &written, nullptr);
            const hid_t selection = H5Dget_space(dataset);
            const hsize_t start[2] = {0, 0}, count[2] = {1, written};
            if (set.rank == 2)
                H5Sselect_hyperslab(selection, H5S_SELECT_SET, start, nullptr, count, nullptr);
            else
                H5Sselect_hyperslab(selection, H5S_SELECT_SET, start, nullptr, &written, nullptr);
            if (set.reals.empty())
                H5Dwrite(dataset, H5T_NATIVE_INT64, memory, selection, H5P_DEFAULT, set.values.data());
            else
                H5Dwrite(dataset, H5T_NATIVE_DOUBLE, memory, selection, H5P_DEFAULT, set.reals.data());
            H5Sclose(selection);
            H5Sclose(memory);
        }
        H5Dclose(dataset);
        H5Pclose(dcpl);
        H5Sclose(space);
    }
    H5Gclose(group);
    H5Gclose(points);
    H5Fclose(h5);
    H5Pclose(fcpl);
}

}  // namespace ising::batch::files::crafted
