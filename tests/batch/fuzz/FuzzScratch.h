#pragma once
// A scratch folder for the fuzz targets of files: made afresh for every input and
// removed after it (libFuzzer ends without running exit handlers).
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace ising::batch::fuzz {

class Scratch {
public:
    explicit Scratch(const std::string& target)
        : folder_(std::filesystem::temp_directory_path() / (target + "-" + std::to_string(::getpid()))) {
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    ~Scratch() { std::filesystem::remove_all(folder_); }
    std::string path(const std::string& name) const { return (folder_ / name).string(); }
    std::string write(const std::string& name, std::string_view bytes) const {
        std::ofstream(folder_ / name, std::ios::binary | std::ios::trunc) << bytes;
        return path(name);
    }

private:
    std::filesystem::path folder_;
};

// The input split at 0x1E bytes into `most` sections (the last takes the rest).
inline std::vector<std::string> sections(const std::uint8_t* data, std::size_t size, std::size_t most) {
    std::vector<std::string> parts(1);
    for (std::size_t k = 0; k < size; ++k) {
        if (data[k] == 0x1E && parts.size() < most)
            parts.emplace_back();
        else
            parts.back() += static_cast<char>(data[k]);
    }
    parts.resize(most);
    return parts;
}

}  // namespace ising::batch::fuzz
