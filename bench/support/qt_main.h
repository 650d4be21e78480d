// The main of a benchmark program whose code needs a Qt application object (event loops, timers, signals).
#pragma once

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <functional>

namespace bench {

// Runs the benchmarks named on the command line with a QCoreApplication alive, then afterRun (a summary of
// their figures, say); the program's exit code.
inline int runWithCoreApplication(int argc, char** argv, const std::function<void()>& afterRun = {})
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (afterRun)
        afterRun();
    benchmark::Shutdown();
    return 0;
}

} // namespace bench
