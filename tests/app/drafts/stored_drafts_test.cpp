// The drafts as the settings keep them: damaged entries are skipped with a
// message that never quotes a draft.

#include "app/state/stored_drafts.h"

#include <gtest/gtest.h>

namespace tazu {
namespace {

TEST(StoredDrafts, DamagedEntriesAreCountedWithoutTheirTexts) {
    const struct {
        const char *name;
        QString stored;
        const char *printed;
    } cases[] = {
        {"two bad entries", QStringLiteral(R"({"12":"тайна","chat":"тайна 2","13":["тайна 3"]})"),
         "черновики: пропущены повреждённые черновики: 2\n"},
        {"not json", QStringLiteral(R"({"12":"тайна")"), "черновики: сохранённые черновики повреждены и не прочитаны\n"},
        {"nothing damaged", QStringLiteral(R"({"12":"тайна","13":"  "})"), ""},
    };
    for (const auto &c : cases) {
        testing::internal::CaptureStderr();
        (void)StoredDrafts::read(c.stored);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.printed) << c.name;
    }
}

// Only the written form of a chat id names a chat: a damaged key that reads
// as the same number never overwrites that chat's draft.
TEST(StoredDrafts, OnlyTheWrittenFormNamesAChat) {
    testing::internal::CaptureStderr();
    const DraftList read = StoredDrafts::read(QStringLiteral(R"({"1":"a"," 01":"b","+1":"c","2":"d","1 ":"e"})"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "черновики: пропущены повреждённые черновики: 3\n");
    EXPECT_EQ(read, (DraftList{{1, QStringLiteral("a")}, {2, QStringLiteral("d")}}));
}

TEST(StoredDrafts, WhatIsReadWritesBackTheSame) {
    const DraftList drafts{{7, QStringLiteral("привет")}, {3, QStringLiteral("  second  ")}};
    EXPECT_EQ(StoredDrafts::write(drafts), QStringLiteral(R"({"7":"привет","3":"  second  "})"));
    EXPECT_EQ(StoredDrafts::read(StoredDrafts::write(drafts)), drafts);
}

} // namespace
} // namespace tazu
