// The drafts as the settings keep them: a text that does not read whole
// keeps every draft that still reads, and the original is set aside with a
// message that never quotes a draft.

#include "app/prefs.h"
#include "app/state/stored_drafts.h"

#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace tazu {
namespace {

QStringList asideKeys(const Prefs &prefs) {
    return prefs.store().allKeys().filter(QRegularExpression(QStringLiteral("^drafts\\.damaged-")));
}

TEST(StoredDrafts, DamagedTextKeepsWhatReadsAndIsSetAside) {
    const struct {
        const char *name;
        QString stored;
        DraftList kept;
        bool setAside;
    } cases[] = {
        {"a lone surrogate escape", QStringLiteral(R"({"1":"тайна","2":"b\ud800c","3":"тайна 3"})"),
         {{1, QStringLiteral("тайна")}, {3, QStringLiteral("тайна 3")}}, true},
        {"a cut text", QStringLiteral(R"({"1":"тайна","2":"тайна 2","3":"тай)"),
         {{1, QStringLiteral("тайна")}, {2, QStringLiteral("тайна 2")}}, true},
        {"a bad byte inside one entry", QStringLiteral("{\"1\":\"тайна\",\"2\":\"b\x01" "c\",\"3\":\"тайна 3\"}"),
         {{1, QStringLiteral("тайна")}, {3, QStringLiteral("тайна 3")}}, true},
        {"entries of the wrong kind", QStringLiteral(R"({"12":"тайна","chat":"тайна 2","13":["тайна 3"]})"),
         {{12, QStringLiteral("тайна")}}, true},
        {"an empty text", QString(), {}, false},
        {"nothing damaged", QStringLiteral(R"({"12":"тайна","13":"  "})"), {{12, QStringLiteral("тайна")}}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("prefs.ini"));
        Prefs prefs(std::make_unique<QSettings>(file, QSettings::IniFormat));
        prefs.setDrafts(c.stored);
        testing::internal::CaptureStderr();
        const DraftList kept = StoredDrafts::load(prefs);
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(kept, c.kept);
        const QStringList aside = asideKeys(prefs);
        if (!c.setAside) {
            EXPECT_TRUE(aside.isEmpty());
            EXPECT_EQ(printed, "");
            continue;
        }
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(prefs.store().value(aside[0]).toString(), c.stored);
        // One line that names the file and the key, never a draft.
        EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
        EXPECT_NE(printed.find(file.toStdString()), std::string::npos) << printed;
        EXPECT_NE(printed.find(aside[0].toStdString()), std::string::npos) << printed;
        EXPECT_EQ(printed.find("тайна"), std::string::npos) << printed;

        // The next save writes what was read, beside the copy.
        prefs.setDrafts(StoredDrafts::write(kept));
        prefs.store().sync();
        const QSettings reread(file, QSettings::IniFormat);
        EXPECT_EQ(reread.value(aside[0]).toString(), c.stored);
        EXPECT_EQ(StoredDrafts::read(reread.value(QStringLiteral("drafts")).toString()).drafts, c.kept);
    }
}

// A text that is damaged again later goes aside beside the first copy.
TEST(StoredDrafts, EveryDamagedTextKeepsItsOwnCopy) {
    QTemporaryDir dir;
    Prefs prefs(std::make_unique<QSettings>(dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat));
    const QString texts[] = {QStringLiteral(R"({"1":"a)"), QStringLiteral(R"({"2":"b)")};
    testing::internal::CaptureStderr();
    for (const QString &text : texts) {
        prefs.setDrafts(text);
        (void)StoredDrafts::load(prefs);
    }
    (void)testing::internal::GetCapturedStderr();
    const QStringList aside = asideKeys(prefs);
    ASSERT_EQ(aside.size(), 2);
    QStringList kept{prefs.store().value(aside[0]).toString(), prefs.store().value(aside[1]).toString()};
    kept.sort();
    EXPECT_EQ(kept, (QStringList{texts[0], texts[1]}));
}

// Only the written form of a chat id names a chat: a damaged key that reads
// as the same number never overwrites that chat's draft.
TEST(StoredDrafts, OnlyTheWrittenFormNamesAChat) {
    const StoredDrafts::Read read =
        StoredDrafts::read(QStringLiteral(R"({"1":"a"," 01":"b","+1":"c","2":"d","1 ":"e"})"));
    EXPECT_TRUE(read.damaged);
    EXPECT_EQ(read.drafts, (DraftList{{1, QStringLiteral("a")}, {2, QStringLiteral("d")}}));
}

TEST(StoredDrafts, WhatIsReadWritesBackTheSame) {
    const DraftList drafts{{7, QStringLiteral("привет")}, {3, QStringLiteral("  second  ")}};
    EXPECT_EQ(StoredDrafts::write(drafts), QStringLiteral(R"({"7":"привет","3":"  second  "})"));
    const StoredDrafts::Read read = StoredDrafts::read(StoredDrafts::write(drafts));
    EXPECT_EQ(read.drafts, drafts);
    EXPECT_FALSE(read.damaged);
}

} // namespace
} // namespace tazu
