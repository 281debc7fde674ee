/*
 * Returns the ISING_VERSION macro, which the build must define as a string.
 */
#include "core/Version.h"

namespace ising {

const char* programVersion() { return ISING_VERSION; }

}  // namespace ising
