/*
 * Gives Qt benchmarks a main() that settles the display platform, builds the application object,
 * then runs the benchmarks through RunBenchmarks and returns its exit code.
 */
#pragma once
// main() for benchmarks that need a QApplication: the offscreen platform unless one is set.

#include "BenchTable.h"

#include <QApplication>

// The variable is set before QApplication is built because Qt picks its platform plugin at
// construction; app lives until RunBenchmarks returns, so benchmarks can make widgets.
#define LANJIE_QT_BENCHMARK_MAIN()                                                                                     \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                                                            \
            qputenv("QT_QPA_PLATFORM", "offscreen");                                                                   \
        QApplication app(argc, argv);                                                                                  \
        return lanjie::bench::RunBenchmarks(argc, argv);                                                               \
    }
