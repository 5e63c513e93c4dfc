/*
 * Checks the table of chat fonts and how their files are loaded: which paths are asked for, how
 * often, and what happens when a file is absent or holds no font. Most loading tests pass
 * ChatFonts a reader that records or counts its calls, then run ensure() to completion and compare
 * the record. Failures show up as lines on stderr, so the tests capture that stream to see them.
 * The last test uses the default reader and checks the real files.
 */
#include "app/look/chat_fonts.h"

#include "support/run_sync.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QRawFont>

#include <gtest/gtest.h>

namespace tazu {
namespace {

using test::runSync;

// The bundle beside the test program, with a record of every file asked for.
class RecordingBundle {
public:
    // Paths in `missing` are reported as absent even if the file exists, which lets a test make a
    // single weight fail.
    explicit RecordingBundle(QStringList missing = {}) : _missing(std::move(missing)) {}

    // The returned reader points back at this object, so the bundle has to outlive the ChatFonts
    // that uses it; the tests declare the bundle first for that reason.
    [[nodiscard]] ChatFonts::Reader reader() {
        return [this](const QString &path) -> std::optional<QByteArray> {
            // Noted before the file is looked for, so failed attempts appear in the record as
            // well.
            reads.append(path);
            if (_missing.contains(path)) {
                return std::nullopt;
            }
            QFile file(QCoreApplication::applicationDirPath() + QLatin1Char('/') + path);
            if (!file.open(QIODevice::ReadOnly)) {
                return std::nullopt;
            }
            return file.readAll();
        };
    }

    QStringList reads;

private:
    QStringList _missing;
};

TEST(ChatFontsTest, TheTableOfFontsIsInStripOrder) {
    const QList<ChatFont> fonts = ChatFonts::available();
    ASSERT_EQ(fonts.size(), 7);
    QStringList labels;
    for (ChatFont font : fonts) {
        labels.append(ChatFonts::info(font).label);
    }
    EXPECT_EQ(labels, (QStringList{"Roboto", "Системный", "Inter", "PT Sans", "Nunito", "Lora", "JetBrains Mono"}));
    EXPECT_TRUE(ChatFonts::info(ChatFont::system).family.isEmpty());
    EXPECT_EQ(ChatFonts::info(ChatFont::mono).weights, (QStringList{"Regular", "Medium", "Bold"}));
    EXPECT_EQ(ChatFonts::filePath(ChatFont::ptSans, QStringLiteral("Bold")),
              QStringLiteral("assets/fonts/extra/PTSans-Bold.ttf"));
}

TEST(ChatFontsTest, BuiltInFontsTouchNoFile) {
    RecordingBundle bundle;
    ChatFonts fonts(bundle.reader());
    runSync(fonts.ensure(ChatFont::roboto));
    runSync(fonts.ensure(ChatFont::system));
    EXPECT_TRUE(bundle.reads.isEmpty());
}

TEST(ChatFontsTest, EachWeightFileIsReadOnceAndMakesItsFamilyDrawable) {
    RecordingBundle bundle;
    ChatFonts fonts(bundle.reader());
    runSync(fonts.ensure(ChatFont::ptSans));
    runSync(fonts.ensure(ChatFont::ptSans));
    // Two calls to ensure() leave two reads, one for each weight, so the second call found both
    // already loaded.
    EXPECT_EQ(bundle.reads, (QStringList{"assets/fonts/extra/PTSans-Regular.ttf", "assets/fonts/extra/PTSans-Bold.ttf"}));
    QFont font(QStringLiteral("PT Sans"));
    // QFont would merely repeat the requested name; QFontInfo names the family that was really
    // matched, so a fallback font is noticed.
    EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("PT Sans"));
}

TEST(ChatFontsTest, AMissingFileIsTriedAgainWhileTheOthersStayLoaded) {
    RecordingBundle bundle({QStringLiteral("assets/fonts/extra/Lora-Medium.ttf")});
    ChatFonts fonts(bundle.reader());
    testing::internal::CaptureStderr();
    runSync(fonts.ensure(ChatFont::lora));
    const std::string printed = testing::internal::GetCapturedStderr();
    // A single line break means a single complaint: the other weights of the family loaded without
    // one.
    EXPECT_EQ(QString::fromStdString(printed).count(QLatin1Char('\n')), 1);
    EXPECT_NE(printed.find("шрифт assets/fonts/extra/Lora-Medium.ttf: "), std::string::npos);
    // Cleared so that the record below holds the second attempt alone, which must ask for the
    // missing weight and leave the loaded ones be.
    bundle.reads.clear();
    testing::internal::CaptureStderr();
    runSync(fonts.ensure(ChatFont::lora));
    (void)testing::internal::GetCapturedStderr();
    EXPECT_EQ(bundle.reads, (QStringList{"assets/fonts/extra/Lora-Medium.ttf"}));
}

TEST(ChatFontsTest, BytesThatAreNoFontAreAFailure) {
    int reads = 0;
    ChatFonts fonts([&reads](const QString &) -> std::optional<QByteArray> {
        ++reads;
        return QByteArray("not a font");
    });
    testing::internal::CaptureStderr();
    // Loads one weight directly instead of going through ensure(), so the count covers this file
    // alone. Two calls must give two reads, since bytes that failed are not remembered as loaded.
    runSync(fonts._load(ChatFont::nunito, QStringLiteral("Regular")));
    runSync(fonts._load(ChatFont::nunito, QStringLiteral("Regular")));
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(reads, 2);
    EXPECT_NE(printed.find("это не шрифт"), std::string::npos);
}

// Every font of the strip comes with the program, Cyrillic included.
TEST(ChatFontsTest, TheBundleHoldsEveryChatFontWithCyrillic) {
    ChatFonts fonts;
    for (ChatFont font : ChatFonts::available()) {
        const ChatFontInfo info = ChatFonts::info(font);
        if (info.weights.isEmpty()) {
            continue;
        }
        testing::internal::CaptureStderr();
        runSync(fonts.ensure(font));
        // ensure() reports a failed weight only in print, so empty output is the sign that every
        // weight of the font was loaded.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << info.label.toStdString();
        const QFont face(info.family);
        EXPECT_EQ(QFontInfo(face).family(), info.family);
        // A raw font answers for its own glyphs without falling back to other fonts, so a letter
        // missing from the family itself is caught.
        const QRawFont raw = QRawFont::fromFont(face, QFontDatabase::Cyrillic);
        for (const QChar c : QStringLiteral("Съешь же ещё этих мягких булок")) {
            EXPECT_TRUE(raw.supportsCharacter(c)) << info.label.toStdString() << " U+" << static_cast<int>(c.unicode());
        }
    }
}

} // namespace
} // namespace tazu
