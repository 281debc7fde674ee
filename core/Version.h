#pragma once

namespace ising {

// The version of the programs, as the build sets it ("1.0.0").
const char* programVersion();

}  // namespace ising
