#pragma once
// A random stream whose draws are written down by the test, one by one.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <stdexcept>
#include <variant>

namespace ising::testing {

class ScriptedStream {
public:
    // A draw from nextInt: the value returned (before any 1 is added by the caller).
    struct Int {
        std::int32_t value;
    };
    // A draw from nextReal.
    struct Real {
        double value;
    };

    ScriptedStream& ints(std::initializer_list<std::int32_t> values) {
        for (auto v : values) draws_.push_back(Int{v});
        return *this;
    }
    ScriptedStream& real(double value) {
        draws_.push_back(Real{value});
        return *this;
    }
    ScriptedStream& reals(std::size_t count, double value) {
        for (std::size_t k = 0; k < count; ++k) draws_.push_back(Real{value});
        return *this;
    }
    // One sweep trial: site (i, j) 1-based, then the real r.
    ScriptedStream& trial(std::int32_t i, std::int32_t j, double r) {
        draws_.push_back(Int{i - 1});
        draws_.push_back(Int{j - 1});
        draws_.push_back(Real{r});
        return *this;
    }

    void reseed() { ++reseeds; }

    std::int32_t nextInt(std::int32_t n) {
        ++drawsTaken;
        if (draws_.empty()) throw std::logic_error("script exhausted (nextInt)");
        auto* draw = std::get_if<Int>(&draws_.front());
        if (draw == nullptr) throw std::logic_error("script expected nextReal, got nextInt");
        const std::int32_t value = draw->value;
        draws_.pop_front();
        if (value < 0 || value >= n) throw std::logic_error("scripted integer outside [0, n)");
        return value;
    }

    double nextReal() {
        ++drawsTaken;
        if (draws_.empty()) throw std::logic_error("script exhausted (nextReal)");
        auto* draw = std::get_if<Real>(&draws_.front());
        if (draw == nullptr) throw std::logic_error("script expected nextInt, got nextReal");
        const double value = draw->value;
        draws_.pop_front();
        return value;
    }

    std::size_t remaining() const { return draws_.size(); }

    int reseeds = 0;
    int drawsTaken = 0;

private:
    std::deque<std::variant<Int, Real>> draws_;
};

}  // namespace ising::testing
