// libFuzzer target: the checkpoint reader. Byte 0 picks the algorithm of a small
// point (a row of the table of algorithms); the rest is a running point's checkpoint body, taken up by the point (as
// a crafted checkpoint would be, its digest recomputed), and also read as a whole
// checkpoint file. Any crash, sanitizer report, hang or exception other than a
// refusal of the checkpoint or a failure of the core stops the run.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "batch/files/Checkpoint.h"
#include "core/Failure.h"
#include "tests/batch/fuzz/FuzzScratch.h"
#include "tests/batch/fuzz/PointCheckpoints.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ising::batch;
    if (size < 1) return 0;
    const fuzz::Algorithm algorithm = fuzz::algorithmOf(data[0]);
    const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
    try {
        // Never told to stop: the point runs to its end from the body.
        fuzz::runSmallPoint(algorithm, &body, fuzz::StopAfter(1 << 30));
    } catch (const files::CheckpointRefused&) {
    } catch (const ising::Failure&) {
        // Sums beyond a double's range: the core's own refusal.
    }
    const fuzz::Scratch scratch("ising-fuzz-checkpoint");
    const std::string path = scratch.path("point-3");
    files::writeCheckpoint(path, 0x5eed, 3, body);
    if (files::readCheckpoint(path, 0x5eed, 3) != body) std::abort();
    scratch.write("point-3", body);
    try {
        (void)files::readCheckpoint(path, 0x5eed, 3);
    } catch (const files::CheckpointRefused&) {
    }
    return 0;
}
