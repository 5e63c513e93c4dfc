#include "support/test_media.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

// The program needs the shim, found beside it, and never libmpv itself.
TEST(AppBinaryTest, TheProgramNeedsTheShimBesideItAndNotLibmpv) {
    const QString dynamic = QString::fromUtf8(runProgram(QStringLiteral("readelf"), {QStringLiteral("-d"), QStringLiteral(TAZU_APP)}));
    EXPECT_TRUE(dynamic.contains(QStringLiteral("[libtazu_mpv.so]"))) << dynamic.toStdString();
    EXPECT_FALSE(dynamic.contains(QStringLiteral("libmpv"))) << dynamic.toStdString();
    EXPECT_TRUE(dynamic.contains(QStringLiteral("[$ORIGIN]"))) << dynamic.toStdString();
    EXPECT_TRUE(QFileInfo::exists(QFileInfo(QStringLiteral(TAZU_APP)).absolutePath() + QStringLiteral("/libtazu_mpv.so")));
}

} // namespace
} // namespace tazu::test
