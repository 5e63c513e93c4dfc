/*
 * Pins the exact Russian texts for file sizes, media durations and upload progress. The size and
 * duration tables sit on the edges where rounding or the choice of unit could go either way, and
 * the progress labels are built from the same size texts, so a change to size formatting shows up
 * in both places.
 */
#include "app/data/media_format.h"
#include "app/data/upload_progress.h"

#include "qstring_print.h"

#include <QList>

#include <gtest/gtest.h>

#include <limits>

namespace tazu {
namespace {

// The unit and the number of decimals are chosen from the exact value, before rounding. So 10239
// bytes, just under 10 KB, still gets a decimal and reads 10.0, and 1048575 bytes stays in KB as
// 1024.
TEST(FormatBytes, Table) {
    const QList<std::pair<qint64, QString>> cases = {
        {0, QStringLiteral("0 Б")},
        {512, QStringLiteral("512 Б")},
        {1023, QStringLiteral("1023 Б")},
        {1024, QStringLiteral("1.0 КБ")},
        {1536, QStringLiteral("1.5 КБ")},
        {1075, QStringLiteral("1.0 КБ")},
        {1076, QStringLiteral("1.1 КБ")}, // 1.0508: rounds up
        {1126, QStringLiteral("1.1 КБ")},
        {10239, QStringLiteral("10.0 КБ")},
        {10240, QStringLiteral("10 КБ")},
        {10752, QStringLiteral("11 КБ")}, // exactly 10.5
        {1048575, QStringLiteral("1024 КБ")},
        {1048576, QStringLiteral("1.0 МБ")},
        {209715200, QStringLiteral("200.0 МБ")},
        {1073741823, QStringLiteral("1024.0 МБ")},
        {1073741824, QStringLiteral("1.00 ГБ")},
        {1342177280, QStringLiteral("1.25 ГБ")},
        {std::numeric_limits<qint64>::max(), QStringLiteral("8589934592.00 ГБ")},
    };
    for (const auto &[bytes, text] : cases) {
        EXPECT_EQ(formatBytes(bytes), text) << bytes;
    }
}

// Seconds are rounded first and split into minutes afterwards, so 59.5 becomes 60 and then 1:00,
// never 0:60. Minutes do not roll over into hours. Negative and NaN lengths count as zero.
TEST(FormatDuration, Table) {
    const QList<std::pair<double, QString>> cases = {
        {0, QStringLiteral("0:00")},     {0.5, QStringLiteral("0:01")},   {7, QStringLiteral("0:07")},
        {59.5, QStringLiteral("1:00")},  {125, QStringLiteral("2:05")},   {185, QStringLiteral("3:05")},
        {750, QStringLiteral("12:30")},  {3600, QStringLiteral("60:00")}, {-3, QStringLiteral("0:00")},
        {std::numeric_limits<double>::quiet_NaN(), QStringLiteral("0:00")},
    };
    for (const auto &[seconds, text] : cases) {
        EXPECT_EQ(formatDuration(seconds), text) << seconds;
    }
}

TEST(UploadProgress, LabelAndFraction) {
    EXPECT_EQ((UploadProgress{UploadPhase::encrypting, 512, 2048}.label()),
              QStringLiteral("Подготовка: 512 Б из 2.0 КБ"));
    EXPECT_EQ((UploadProgress{UploadPhase::uploading, 1048576, 2097152}.label()),
              QStringLiteral("Отправлено 1.0 МБ из 2.0 МБ"));
    // While waiting for confirmation the label gives the total and ignores the bytes done, here 1.
    EXPECT_EQ((UploadProgress{UploadPhase::confirming, 1, 2048}.label()),
              QStringLiteral("Передано 2.0 КБ — жду подтверждения"));
    // A total of zero must not be divided by, and a count past the total, 9 of 4, is capped at 1.
    EXPECT_EQ((UploadProgress{UploadPhase::uploading, 5, 0}.fraction()), 0.0);
    EXPECT_EQ((UploadProgress{UploadPhase::uploading, 1, 4}.fraction()), 0.25);
    EXPECT_EQ((UploadProgress{UploadPhase::uploading, 9, 4}.fraction()), 1.0);
}

} // namespace
} // namespace tazu
