#pragma once

#include "core/MemoryReuse.h"

#include <benchmark/benchmark.h>

// The part of a benchmark program's main() after its own set-up (memory settings, the Qt
// application object): runs the benchmarks the command line selects.
inline int runBenchmarks(int &argc, char **argv, benchmark::BenchmarkReporter *reporter = nullptr)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks(reporter);
    benchmark::Shutdown();
    return 0;
}

// BENCHMARK_MAIN() with the programs' memory settings, so that freeing and reusing memory
// between rounds costs what it costs in the programs.
#define VANTORO_BENCHMARK_MAIN()                                                                                       \
    int main(int argc, char **argv)                                                                                    \
    {                                                                                                                  \
        keepFreedMemoryForReuse();                                                                                     \
        return runBenchmarks(argc, argv);                                                                              \
    }
