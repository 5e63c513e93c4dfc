// The installed libmpv driven through the shim: a software render context
// draws frames of a generated video, and the shim shares the one libmpv the
// process has, whether the player loaded it first or the shim did.
#include <QTemporaryDir>

#include <memory>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "run_program.h"

namespace tazu {
namespace {

using test::joinLines;
using test::runProgram;

class ShimWithRealLibmpv : public ::testing::TestWithParam<const char *> {
protected:
    static void SetUpTestSuite() {
        dir = std::make_unique<QTemporaryDir>();
        video = dir->filePath("testsrc.mp4");
        const auto result = runProgram(
            "ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                       "testsrc2=size=320x240:rate=25", "-t", "2", "-c:v", "libx264", "-preset", "ultrafast",
                       "-pix_fmt", "yuv420p", video});
        ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    }

    static void TearDownTestSuite() { dir.reset(); }

    static inline std::unique_ptr<QTemporaryDir> dir;
    static inline QString video;
};

TEST_P(ShimWithRealLibmpv, RendersVideoFramesWithOneCopyOfLibmpv) {
    // On a machine without libmpv the shim's fallbacks are tested elsewhere.
    if (!dlopen("libmpv.so.2", RTLD_LAZY)) {
        GTEST_SKIP() << "no libmpv: " << dlerror();
    }
    const bool preload = QString(GetParam()) == "preload";
    const auto result = runProgram(TAZU_SHIM_CLIENT, {"real", video, GetParam()});
    ASSERT_TRUE(result.finished) << result.err.toStdString();
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();

    // Reuse finds the loaded libmpv under its first name (libmpv.so is a
    // link to the same file); otherwise the shim loads it and the player
    // then finds that copy.
    QStringList expected = preload ? QStringList{"dlopen libmpv.so 6 -> ok"}
                                   : QStringList{"dlopen libmpv.so 6 -> null", "dlopen libmpv.so.2 6 -> null",
                                                 "dlopen libmpv.so.1 6 -> null", "dlopen libmpv.so 2 -> ok"};
    expected << "options set through the shim: all"
             << "mpv_initialize: 0"
             << "mpv-version read through the shim: yes"
             << "mpv_render_context_create: 0"
             << "loadfile: 0"
             << "update callback fired: yes"
             << "non-black frames rendered: yes"
             << "libmpv copies mapped: 1";
    EXPECT_EQ(result.out.toStdString(), joinLines(expected)) << result.err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(LoadedBy, ShimWithRealLibmpv, ::testing::Values("preload", "self"));

}  // namespace
}  // namespace tazu
