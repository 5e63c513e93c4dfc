#pragma once

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <functional>

namespace tazu::bench {

// Runs the registered benchmarks inside the Qt application object they
// need; `beforeExit` tears down what must go while that object still lives.
template <typename App>
int runBenchmarks(int argc, char **argv, const std::function<void()> &beforeExit = {}) {
    App app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (beforeExit) {
        beforeExit();
    }
    return 0;
}

// Widget benchmarks draw offscreen unless a platform is asked for.
template <typename App>
int runOffscreenBenchmarks(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    return runBenchmarks<App>(argc, argv);
}

} // namespace tazu::bench
