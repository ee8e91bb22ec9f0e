#pragma once

#include "core/MemoryReuse.h"

#include <benchmark/benchmark.h>

// BENCHMARK_MAIN() with the programs' memory settings, so that freeing and reusing memory
// between rounds costs what it costs in the programs.
#define VANTORO_BENCHMARK_MAIN()                                                                                       \
    int main(int argc, char **argv)                                                                                    \
    {                                                                                                                  \
        keepFreedMemoryForReuse();                                                                                     \
        benchmark::Initialize(&argc, argv);                                                                            \
        if (benchmark::ReportUnrecognizedArguments(argc, argv))                                                        \
            return 1;                                                                                                  \
        benchmark::RunSpecifiedBenchmarks();                                                                           \
        benchmark::Shutdown();                                                                                         \
        return 0;                                                                                                      \
    }
