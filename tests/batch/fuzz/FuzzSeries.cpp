// libFuzzer target: the series reader, on files as any writer might make them.
// Byte 0 picks the mode. Even: the rest describes edits of a valid series file
// (attributes of other types, shapes and values, datasets of other types, ranks,
// lengths and values), written with the HDF5 library itself, so that the library
// reads consistent files and the fuzzer searches the reader's checks. Odd: the
// rest is the file's bytes, read unless it is an HDF5 file without this program's
// head (such bytes go to the library unchecked, whose own faults are not ours to
// find); a head must match its bytes. Any crash, sanitizer report, hang or
// exception other than FileError stops the run.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "batch/files/SeriesFile.h"
#include "tests/batch/files/CraftedSeries.h"
#include "tests/batch/fuzz/FuzzScratch.h"

namespace {

using namespace ising::batch;
using files::crafted::CraftedSeries;
using files::crafted::Value;

class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    template <class T>
    T value() {
        T v{};
        const std::size_t n = std::min(sizeof v, size_ - std::min(at_, size_));
        std::memcpy(&v, data_ + std::min(at_, size_), n);
        at_ += sizeof v;
        return v;
    }
    std::string text() {
        std::string t;
        for (std::uint8_t n = byte() % 16; n > 0 && !empty(); --n) t += static_cast<char>(byte());
        return t;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_, at_ = 0;
};

Value valueOf(Bytes& in) {
    switch (in.byte() % 6) {
        case 0: return in.value<std::int32_t>();
        case 1: return in.value<std::uint64_t>();
        case 2: return in.value<double>();
        case 3: return in.value<float>();
        case 4: return in.text();
        default: {
            std::vector<std::int32_t> values(in.byte() % 4);
            for (auto& v : values) v = in.value<std::int32_t>();
            return values;
        }
    }
}

// A member of a map that is not empty.
template <class Map>
typename Map::iterator pick(Map& map, std::uint8_t k) {
    auto it = map.begin();
    std::advance(it, k % map.size());
    return it;
}

CraftedSeries edited(Bytes& in) {
    CraftedSeries file;
    for (int edits = 0; edits < 12 && !in.empty(); ++edits) {
        const std::uint8_t op = in.byte() % 12;
        // Either format, with or without F.
        if (op == 11) file.run["format"] = std::int32_t{1 + in.byte() % 2};
        if (op == 0 && !file.point.empty()) pick(file.point, in.byte())->second = valueOf(in);
        if (op == 1) pick(file.run, in.byte())->second = valueOf(in);
        if (op == 2 && !file.point.empty()) file.point.erase(pick(file.point, in.byte()));
        if (op == 8) file.pointName = std::to_string(in.byte() % 4);
        if (file.datasets.empty()) continue;
        auto& set = pick(file.datasets, in.byte())->second;
        if (op == 3 && !set.values.empty()) set.values[in.byte() % set.values.size()] = in.value<std::int64_t>();
        if (op == 3 && !set.reals.empty()) set.reals[in.byte() % set.reals.size()] = in.value<double>();
        if (op == 4) set.length = in.value<std::uint32_t>() % (1u << 24);
        if (op == 5) {
            const hid_t types[] = {H5T_STD_I64LE, H5T_STD_I32LE, H5T_STD_U64LE, H5T_IEEE_F64LE, H5T_STD_I64BE, H5T_IEEE_F32LE};
            set.type = types[in.byte() % 6];
        }
        if (op == 6) set.rank = 1 + in.byte() % 2;
        if (op == 7) set.fletcher = !set.fletcher;
        if (op == 9) file.datasets.erase(pick(file.datasets, in.byte()));
        if (op == 10) set.values.resize(in.byte() % 80);
        if (op == 10 && !set.reals.empty()) set.reals.resize(std::max<std::size_t>(1, set.values.size()));
    }
    // Declared lengths never below what is written (the library refuses to write
    // beyond a dataset's end).
    for (auto& [name, set] : file.datasets)
        if (set.length && *set.length < std::max(set.values.size(), set.reals.size())) set.length.reset();
    return file;
}

void readAll(const std::string& path) {
    const files::SeriesReader reader(path);
    std::vector<std::int64_t> e(files::SeriesChunk), m(files::SeriesChunk);
    std::vector<double> f(files::SeriesChunk);
    for (const std::uint64_t index : reader.points()) {
        const files::SeriesPoint point = reader.point(index);
        for (std::uint64_t first = 0; first < point.count; first += files::SeriesChunk) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(files::SeriesChunk, point.count - first));
            reader.read(index, first, n, e.data(), m.data(), reader.holdsFourierPower() ? f.data() : nullptr);
        }
        for (std::uint64_t first = 0; first < point.discarded; first += files::SeriesChunk) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(files::SeriesChunk, point.discarded - first));
            reader.readDiscarded(index, first, n, e.data(), m.data(), reader.holdsFourierPower() ? f.data() : nullptr);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The reader's line about files without a head would flood the log.
    std::cerr.rdbuf(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const fuzz::Scratch scratch("ising-fuzz-series");
    const std::string path = scratch.path("s.h5");
    if (data[0] % 2 == 0) {
        Bytes in(data + 1, size - 1);
        files::crafted::write(path, edited(in));
    } else {
        const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
        if (bytes.rfind("\x89HDF\r\n\x1a\n", 0) == 0) return 0;
        scratch.write("s.h5", bytes);
    }
    try {
        readAll(path);
    } catch (const files::FileError&) {
        // Refused, naming the file: what the reader is for.
    }
    return 0;
}
