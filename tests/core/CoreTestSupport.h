#pragma once
// Small helpers shared by the core's tests.
#include <functional>
#include <string>

#include "core/Failure.h"

namespace ising::testing {

// The message of the failure that `action` ends with, or "(no failure)".
inline std::string failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Failure& failure) {
        return failure.what();
    }
    return "(no failure)";
}

}  // namespace ising::testing
