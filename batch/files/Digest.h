#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace ising::batch::files {

// FNV-1a over bytes: tells a file from one changed since its run record was
// written, and shortens names that would be too long.
class Digest {
public:
    Digest() = default;
    // Goes on from the state of an earlier digest (value()).
    explicit Digest(std::uint64_t state) : state_(state) {}
    void add(std::string_view bytes) {
        for (const char c : bytes) state_ = (state_ ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    }
    std::uint64_t value() const { return state_; }
    // 16 lowercase hexadecimal digits.
    std::string text() const { return hexDigits(state_); }

    // A 64-bit value as a digest's text shows it.
    static std::string hexDigits(std::uint64_t value) {
        char buffer[17];
        std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(value));
        return buffer;
    }

private:
    std::uint64_t state_ = 0xcbf29ce484222325ull;
};

}  // namespace ising::batch::files
