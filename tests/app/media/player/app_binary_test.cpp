#include "support/test_media.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

// The program needs the shim, found beside it, and never libmpv itself.
TEST(AppBinaryTest, TheProgramNeedsTheShimBesideItAndNotLibmpv) {
    const QString dynamic = QString::fromUtf8(runProgram(QStringLiteral("readelf"), {QStringLiteral("-d"), QStringLiteral(TAZU_APP)}));
    EXPECT_TRUE(dynamic.contains(QStringLiteral("[libtazu_mpv.so]"))) << dynamic.toStdString();
    EXPECT_FALSE(dynamic.contains(QStringLiteral("libmpv"))) << dynamic.toStdString();
    // Found beside it, and never in the current directory, which is what an empty entry means.
    const QRegularExpressionMatch runPath = QRegularExpression(QStringLiteral("runpath: \\[([^\\]]*)\\]")).match(dynamic);
    ASSERT_TRUE(runPath.hasMatch()) << dynamic.toStdString();
    const QStringList entries = runPath.captured(1).split(QLatin1Char(':'));
    EXPECT_TRUE(entries.contains(QStringLiteral("$ORIGIN"))) << dynamic.toStdString();
    EXPECT_FALSE(entries.contains(QString())) << dynamic.toStdString();
    EXPECT_TRUE(QFileInfo::exists(QFileInfo(QStringLiteral(TAZU_APP)).absolutePath() + QStringLiteral("/libtazu_mpv.so")));
}

} // namespace
} // namespace tazu::test
