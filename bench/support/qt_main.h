// The main of a benchmark program whose code needs a Qt application object (event loops, timers, signals).
#pragma once

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace bench {

// Runs the benchmarks named on the command line with a QCoreApplication alive; the program's exit code.
inline int runWithCoreApplication(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace bench
