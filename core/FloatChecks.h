#pragma once
#include <cmath>

#include "core/Failure.h"

namespace ising::detail {

// Real arithmetic fails loudly: a result that does not fit a double throws
// before anything is stored, so the caller's field keeps its old value.

// Rounds an extended-precision value to a double; fails when it would round to infinity.
inline double toDoubleChecked(long double value) {
    // Half an ulp above the largest double: from here on rounding gives infinity.
    constexpr long double overflowFrom = 0x1.fffffffffffff8p1023L;
    if (std::fabs(value) >= overflowFrom) throw Failure(OverflowMessage);
    return static_cast<double>(value);
}

// A double computed from finite operands: infinity means it overflowed.
inline double checkedResult(double value) {
    if (std::isinf(value)) throw Failure(OverflowMessage);
    if (std::isnan(value)) throw Failure(InvalidOperationMessage);
    return value;
}

// numerator / denominator with the division-by-zero and 0/0 failures.
inline double checkedDivide(double numerator, double denominator) {
    if (denominator == 0.0) {
        throw Failure(numerator == 0.0 ? InvalidOperationMessage : DivisionByZeroMessage);
    }
    return checkedResult(numerator / denominator);
}

}  // namespace ising::detail
