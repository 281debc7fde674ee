#pragma once
// --isa=NAME (AVX2, SSE4, ...) on a benchmark's command line: Highway's vector loops
// of that instruction set alone, to measure it on a processor that has a wider one.
#include <hwy/targets.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

// Takes the option out of argv and selects the set; false (after a message naming
// the program) when this processor or build has no set of that name.
inline bool takeInstructionSetOption(int& argc, char** argv, const char* program) {
    for (int k = 1; k < argc; ++k) {
        if (std::strncmp(argv[k], "--isa=", 6) != 0) continue;
        std::int64_t chosen = 0;
        for (const std::int64_t target : hwy::SupportedAndGeneratedTargets())
            if (std::strcmp(hwy::TargetName(target), argv[k] + 6) == 0) chosen = target;
        if (chosen == 0) {
            std::fprintf(stderr, "%s: no instruction set %s here\n", program, argv[k] + 6);
            return false;
        }
        hwy::SetSupportedTargetsForTest(chosen);
        for (int m = k; m + 1 < argc; ++m) argv[m] = argv[m + 1];
        --argc;
        break;
    }
    return true;
}
