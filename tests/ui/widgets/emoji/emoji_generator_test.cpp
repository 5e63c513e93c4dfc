// The build-time writer of the emoji table: a data file it cannot read stops
// the build naming the file and line, never an empty picker.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

const QByteArray kTest = "# group: Smileys & Emotion\n"
                         "1F600 ; fully-qualified # \xF0\x9F\x98\x80 E1.0 grinning face\n"
                         "# group: People & Body\n"
                         "1F44D ; fully-qualified # \xF0\x9F\x91\x8D E0.6 thumbs up\n"
                         "1F44D 1F3FD ; fully-qualified # \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD E1.0 thumbs up: medium skin tone\n"
                         "# group: Component\n"
                         "1F3FB ; component # \xF0\x9F\x8F\xBB E1.0 light skin tone\n";
// The same emoji appears twice, once with its words and once with its spoken name marked "tts".
// The &amp; checks that entities are decoded on the way to the table.
const QByteArray kWords = "<annotations>\n"
                          "<annotation cp=\"\xF0\x9F\x91\x8D\">\xD0\xBF\xD0\xB0\xD0\xBB\xD0\xB5\xD1\x86 | &amp;</annotation>\n"
                          "<annotation cp=\"\xF0\x9F\x91\x8D\" type=\"tts\">\xD0\xBF\xD0\xB0\xD0\xBB\xD0\xB5\xD1\x86</annotation>\n"
                          "</annotations>\n";

// What one run of the generator left behind. The output stays empty when there is no file to read.
struct Outcome {
    int exitCode = -1;
    QString errors;
    QByteArray output;
};

class EmojiGenerator : public ::testing::Test {
protected:
    // Puts a file in the temporary directory and returns its full path. The QFile closes when the
    // method returns, so the content is on disk before a generator starts; a second write under
    // the same name replaces the first.
    QString write(const QString &name, const QByteArray &content) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }

    // Runs the real generator as a separate process, as the build does, and gathers its exit code,
    // error text and written file. The output path is the same for each run within a test.
    Outcome generate(const QString &test, const QString &words) {
        const QString out = dir.filePath(QStringLiteral("out.cpp"));
        const QString licence = write(QStringLiteral("licence.txt"), "NOTICE\n");
        QProcess process;
        // The order of the arguments matters: the emoji list, three word files, the licence, then
        // the output. One word file serves in all three places, so a fault in it is met whichever
        // is read first.
        process.start(QStringLiteral(TAZU_EMOJI_GEN), {test, words, words, words, licence, out});
        // The exit code and error text below are complete once the process has ended.
        EXPECT_TRUE(process.waitForFinished(30000));
        Outcome result{process.exitCode(), QString::fromUtf8(process.readAllStandardError()), {}};
        QFile file(out);
        // A run that failed may have written no file, which is a valid outcome and not an error of
        // the test.
        if (file.open(QIODevice::ReadOnly)) {
            result.output = file.readAll();
        }
        return result;
    }

    QTemporaryDir dir;
};

TEST_F(EmojiGenerator, WritesBasesWithTheirTonesAndWords) {
    const Outcome result = generate(write(QStringLiteral("test.txt"), kTest), write(QStringLiteral("ru.xml"), kWords));
    ASSERT_EQ(result.exitCode, 0) << result.errors.toStdString();
    // Two records are the grinning face and the thumbs-up. The toned thumbs-up is counted as a
    // variant, and the component is in neither count.
    EXPECT_TRUE(result.output.contains("kRecordCount = 2;"));
    EXPECT_TRUE(result.output.contains("kVariantCount = 1;"));
    EXPECT_TRUE(result.output.contains("// NOTICE"));
    // The thumbs-up: its Russian words, people in the first category, one variant.
    EXPECT_TRUE(result.output.contains(", 0, 0, 0},")); // grinning face: no words, no variants
    // The words end in a plain "&", so an entity left undecoded would not match. The last number
    // is the variant count: 1 here against 0 for the grinning face.
    EXPECT_TRUE(result.output.contains(" | &\", 0, 0, 1},"));
}

TEST_F(EmojiGenerator, AnUnreadableLineNamesItsFileAndLine) {
    const QString words = write(QStringLiteral("ru.xml"), kWords);
    // Each case spoils one input. Empty words mean that the good word file is used; otherwise the
    // emoji list is good and the words are at fault.
    struct Case {
        const char *what;
        QByteArray test;
        QByteArray words;
        QString where;
    };
    // The paths are worked out before the files exist, because the expected messages contain them
    // in full.
    const QString test = dir.filePath(QStringLiteral("test.txt"));
    const QString bad = dir.filePath(QStringLiteral("bad.xml"));
    // The expected line follows from the seven lines of the good list: one added line is 8, and
    // the tone without a base is 9 because a group line precedes it. Texts that do not start with
    // the good list count from 1.
    const Case cases[] = {
        {"no separator", kTest + "1F600 fully-qualified\n", {}, test + QStringLiteral(":8:")},
        {"bad code point", kTest + "1F6ZZ ; fully-qualified # x E1.0 x\n", {}, test + QStringLiteral(":8:")},
        {"surrogate", kTest + "D800 ; fully-qualified # x E1.0 x\n", {}, test + QStringLiteral(":8:")},
        {"unknown status", kTest + "1F600 ; odd # x E1.0 x\n", {}, test + QStringLiteral(":8:")},
        {"unknown group", "# group: Elsewhere\n", {}, test + QStringLiteral(":1:")},
        {"no name", kTest + "1F600 ; fully-qualified # x\n", {}, test + QStringLiteral(":8:")},
        {"tone without base",
         kTest + "# group: People & Body\n1F44E 1F3FB ; fully-qualified # x E1.0 thumbs down: light skin tone\n", {},
         test + QStringLiteral(":9:")},
        {"broken annotation", kTest, "<annotations>\n<annotation cp=\"x\n", bad + QStringLiteral(":2:")},
        {"unknown entity", kTest, "<annotation cp=\"x\">&nbsp;</annotation>\n", bad + QStringLiteral(":1:")},
    };
    for (const Case &c : cases) {
        write(QStringLiteral("test.txt"), c.test);
        // The good list is used for a broken word file, so the error can come from the words
        // alone.
        const QString wordsPath = c.words.isEmpty() ? words : write(QStringLiteral("bad.xml"), c.words);
        const Outcome result = generate(test, wordsPath);
        EXPECT_EQ(result.exitCode, 1) << c.what;
        // The path and line are looked for within the message, which leaves its wording free.
        EXPECT_TRUE(result.errors.contains(c.where)) << c.what << ": " << result.errors.toStdString();
    }
}

TEST_F(EmojiGenerator, AMissingFileIsNamed) {
    // This path is never written, so the generator meets a file that does not exist.
    const QString missing = dir.filePath(QStringLiteral("none.txt"));
    const Outcome result = generate(missing, write(QStringLiteral("ru.xml"), kWords));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.errors.contains(missing + QStringLiteral(": cannot be read"))) << result.errors.toStdString();
    // This is the first run in a new directory, so an empty output means that no table was left
    // for the build to pick up.
    EXPECT_TRUE(result.output.isEmpty());
}

} // namespace
} // namespace tazu::test
