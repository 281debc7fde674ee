// Highway's run-time choice of instruction set, for a build with a single target.
// WebAssembly has no run-time choice: its one target (WASM, 128-bit SIMD) is
// compiled in. The kernels still ask libhwy which target to use, and libhwy is a
// native library; these are its answers for that single target.
#include <hwy/highway.h>

namespace hwy {

int64_t SupportedTargets() { return HWY_STATIC_TARGET; }

ChosenTarget& GetChosenTarget() {
    static ChosenTarget chosen;
    return chosen;
}

}  // namespace hwy
