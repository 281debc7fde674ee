// libFuzzer target: arbitrary bytes as the four input texts, the image height
// and the decimal separator, through both text conversions and initialise.
// Any crash, sanitizer report or undocumented failure message stops the run.
//
// Input layout: byte 0 picks the separator ('.' or ','), bytes 1-2 the image
// height; the rest is split at 0x1F bytes into up to eight texts: size,
// temperature, sweeps and field of a first initialisation, then of a second one
// on the state the first left (complete or failed), each followed by a short
// measurement. Every input starts from a fresh state, so a crash file
// reproduces on its own.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/NumberFormat.h"
#include "core/Simulation.h"
#include "core/SimulationTemplates.h"
#include "core/TextConversions.h"

namespace {

[[noreturn]] void reject(const std::string& what, std::string_view text, const char* message) {
    std::fprintf(stderr, "undocumented behaviour: %s\n  text: '%.*s'\n  message: '%s'\n", what.c_str(),
                 static_cast<int>(text.size()), text.data(), message);
    std::abort();
}

// what() is a C string: a text holding a NUL is quoted up to it.
std::string quoted(std::string_view text, const char* rest) {
    return std::string("'" + std::string(text) + rest).c_str();
}

bool isIntegerMessage(std::string_view text, const char* message) {
    return message == quoted(text, "' is not a valid integer value");
}

bool isRealMessage(std::string_view text, const char* message) {
    return message == quoted(text, "' is not a valid floating point value");
}

bool is(const char* message, const char* expected) { return std::string_view(message) == expected; }

void checkConversions(std::string_view text, char separator) {
    try {
        (void)ising::integerFromText(text);
    } catch (const ising::Failure& failure) {
        if (!isIntegerMessage(text, failure.what())) reject("integer text", text, failure.what());
    }
    try {
        const double value = ising::realFromText(text, separator);
        if (!std::isfinite(value)) reject("real text gave a non-finite value", text, "");
        // Both formats take every finite value.
        (void)ising::displayFormat(value, separator);
        (void)ising::plainRealFormat(value, separator);
    } catch (const ising::Failure& failure) {
        if (!isRealMessage(text, failure.what()) && !is(failure.what(), ising::OverflowMessage)) {
            reject("real text", text, failure.what());
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const char separator = (data[0] & 1) ? ',' : '.';
    const std::int32_t imageHeight = static_cast<std::int16_t>(data[1] | (data[2] << 8));
    std::vector<std::string_view> texts;
    const char* begin = reinterpret_cast<const char*>(data + 3);
    const char* end = reinterpret_cast<const char*>(data + size);
    const char* start = begin;
    for (const char* p = begin; p <= end && texts.size() < 8; ++p) {
        if (p == end || *p == '\x1f') {
            texts.emplace_back(start, static_cast<std::size_t>(p - start));
            start = p + 1;
        }
    }
    const std::size_t rounds = texts.size() > 4 ? 2 : 1;
    while (texts.size() < 4 * rounds) texts.emplace_back();

    for (auto text : texts) checkConversions(text, separator);

    static ising::SimulationState state;
    state = ising::SimulationState{};
    ising::RandomStream stream;
    stream.fixSeed(12345);
    for (std::size_t round = 0; round < rounds; ++round) {
        const std::string_view* t = &texts[4 * round];
        try {
            ising::initialise(state, stream, t[0], t[1], t[2], t[3], imageHeight, separator);
        } catch (const ising::Failure& failure) {
            const char* m = failure.what();
            const bool documented = isIntegerMessage(t[0], m) || isIntegerMessage(t[2], m) || isRealMessage(t[1], m) ||
                                    isRealMessage(t[3], m) ||
                                    m == quoted(t[0], "' is not a valid lattice size (1 to 100)") ||
                                    is(m, ising::DivisionByZeroMessage) || is(m, ising::OverflowMessage) ||
                                    is(m, ising::InvalidOperationMessage);
            if (!documented) reject("initialise", t[0], m);
        }
        if (state.N < 0 || state.N > ising::MaxLatticeSize || state.NSquared != state.N * state.N) {
            reject("lattice size out of range after initialise", t[0], "");
        }

        // A short measurement on whatever the state now holds.
        const std::int32_t sweeps = state.SweepsPerStep;
        state.SweepsPerStep = sweeps < 0 ? sweeps : (sweeps > 2 ? 2 : sweeps);
        try {
            ising::runMeasurementBlock(state, stream);
            (void)ising::computeObservables(state, separator);
        } catch (const ising::Failure& failure) {
            if (!is(failure.what(), ising::DivisionByZeroMessage) && !is(failure.what(), ising::OverflowMessage)) {
                reject("measurement", t[3], failure.what());
            }
        }
        state.SweepsPerStep = sweeps;
    }
    return 0;
}
