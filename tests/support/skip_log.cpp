#include "support/skip_log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tazu::test {
namespace {

class SkipLog final : public ::testing::EmptyTestEventListener {
public:
    explicit SkipLog(std::string path) : _path(std::move(path)) {}

    void OnTestEnd(const ::testing::TestInfo &info) override {
        const ::testing::TestResult &result = *info.result();
        if (!result.Skipped()) {
            return;
        }
        std::string line = std::string(info.test_suite_name()) + '.' + info.name() + ':';
        for (int i = 0; i < result.total_part_count(); ++i) {
            const ::testing::TestPartResult &part = result.GetTestPartResult(i);
            if (part.skipped()) {
                line += ' ';
                line += part.message();
            }
        }
        for (char &c : line) {
            if (c == '\n') {
                c = ' ';
            }
        }
        line += '\n';
        // One append of the whole line: batches of other programs write to
        // the same file at the same time.
        if (std::FILE *file = std::fopen(_path.c_str(), "a")) {
            std::setvbuf(file, nullptr, _IOFBF, line.size() + 1);
            std::fputs(line.c_str(), file);
            std::fclose(file);
        }
    }

private:
    std::string _path;
};

} // namespace

void logSkippedCases() {
    if (const char *path = std::getenv("TAZU_SKIPPED_LOG"); path != nullptr && *path != '\0') {
        ::testing::UnitTest::GetInstance()->listeners().Append(new SkipLog(path));
    }
}

} // namespace tazu::test
