#pragma once

#include "smoke_run.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

namespace tazu::bench {

inline constexpr std::string_view kSkippedPrefix = "skipped: ";

// Leaves a case out for want of a tool or service this machine lacks; a
// smoke run passes over it and lists it with the suite's skipped cases.
inline void skipFor(benchmark::State &state, const std::string &reason) {
    state.SkipWithError((std::string(kSkippedPrefix) + reason).c_str());
}

// The report in the format `--benchmark_format` asks for, and in a smoke
// run whether a case failed: any error but a skip fails it.
class SmokeReporter final : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context &context) override { return _shown->ReportContext(context); }
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            if (!run.error_occurred) {
                continue;
            }
            if (run.error_message.starts_with(kSkippedPrefix)) {
                _logSkip(run.benchmark_name() + ": " + run.error_message.substr(kSkippedPrefix.size()));
            } else {
                failed = true;
            }
        }
        _shown->ReportRuns(runs);
    }
    void Finalize() override { _shown->Finalize(); }

    bool failed = false;

private:
    // The library's own, which it keeps for the whole run.
    benchmark::BenchmarkReporter *_shown = benchmark::CreateDefaultDisplayReporter();

    // One append of the whole line, as the test programs write their skips.
    static void _logSkip(const std::string &text) {
        const char *path = std::getenv("TAZU_SKIPPED_LOG");
        if (path == nullptr || *path == '\0') {
            return;
        }
        const std::string line = text + '\n';
        if (std::FILE *file = std::fopen(path, "a")) {
            std::setvbuf(file, nullptr, _IOFBF, line.size() + 1);
            std::fputs(line.c_str(), file);
            std::fclose(file);
        }
    }
};

// Runs the benchmarks the arguments select; in a smoke run each once, and
// a case's error fails the program.
inline int runSpecified(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    SmokeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return smokeRun() && reporter.failed ? 1 : 0;
}

// Runs the registered benchmarks inside the Qt application object they
// need; `beforeExit` tears down what must go while that object still lives.
template <typename App>
int runBenchmarks(int argc, char **argv, const std::function<void()> &beforeExit = {}) {
    App app(argc, argv);
    const int status = runSpecified(argc, argv);
    if (beforeExit) {
        beforeExit();
    }
    return status;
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
