// libFuzzer target: the readers of result rows. The input is split at 0x1E bytes
// into a result file and a run record. The file goes through the reader of result
// rows and the one check of their points that plot and fss use (every row, every
// column as a number), through fss's reading of xi/L, and, as a shard with the
// record beside it, through merge. Any crash, sanitizer report, hang or exception
// other than a refusal stops the run.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "batch/files/ResultTable.h"
#include "batch/fss/Study.h"
#include "batch/run/Commands.h"
#include "tests/batch/fuzz/FuzzScratch.h"

namespace {

using namespace ising::batch;

void readRows(const std::string& text) {
    std::istringstream in(text);
    try {
        files::ResultReader reader(in);
        const files::IdentityColumns identity(reader);
        while (reader.next()) {
            try {
                const files::RowIdentity row = identity.of(reader);
                if (row.size < 1 || row.blocks < 2 || !(row.temperature > 0.0)) std::abort();
            } catch (const files::ResultFileError&) {
            }
            for (std::size_t c = 0; c < reader.columns(); ++c) {
                try {
                    (void)reader.number(c);
                } catch (const files::ResultFileError&) {
                }
            }
        }
    } catch (const files::ResultFileError&) {
        // Not a result file, or a row of another number of cells.
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // merge says what it refuses on standard error.
    std::cerr.rdbuf(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = fuzz::sections(data, size, 2);
    readRows(parts[0]);
    const fuzz::Scratch scratch("ising-fuzz-rows");
    const std::string file = scratch.write("p.csv", parts[0]);
    try {
        fss::readXiPoints({file}, 1);
    } catch (const fss::StudyError&) {
    }
    scratch.write("p.csv.run", parts[1]);
    const int status = run::mergeCommand({file, "--output", scratch.path("all.csv")});
    if (status != 0 && status != 1 && status != 2 && status != 3) std::abort();
    return 0;
}
