// Drafts of chats: kept in the settings file, written once per burst of
// typing, read back by a client started again over the same file.

#include "app/support/client_world.h"

#include "app/prefs.h"
#include "app/state/chat_drafts.h"
#include "protocol/j.h"

namespace tazu::test {
namespace {

using namespace std::chrono_literals;

class Drafts : public ClientWorld {
protected:
    // The save delay is much longer than the 20 ms between the changes of a burst, yet short
    // enough to wait out in a test.
    static constexpr DraftTimings kFast{200ms};

    // No value means the setting is absent, which the tests tell apart from a stored empty object.
    static std::optional<QString> stored(TazuClient &client) { return client.prefs().drafts(); }
};

// The other tests shorten the delay, so the default is pinned here.
TEST(DraftTimings, Production) {
    EXPECT_EQ(DraftTimings{}.save, 500ms);
}

TEST_F(Drafts, BurstIsWrittenOnceAndSurvivesARestart) {
    ClientSlot &a = slot();
    TazuClient &alice = registered(a, QStringLiteral("alice"));
    {
        // The inner block destroys this object before the slot is opened again, so the restored
        // drafts can come only from the settings.
        ChatDrafts drafts(alice, alice.prefs(), kFast);
        const QString typed = QStringLiteral("привет");
        for (qsizetype i = 1; i <= typed.size(); ++i) {
            drafts.setDraft(7, typed.left(i));
            // Six letters at 20 ms each take about 120 ms, inside the 200 ms save delay, so the
            // setting must still be absent after every change.
            spinFor(20);
            EXPECT_EQ(stored(alice), std::nullopt) << "written before the burst ended, at change " << i;
        }
        EXPECT_EQ(drafts.draft(7), typed);
        ASSERT_TRUE(spinUntil([&] { return stored(alice).has_value(); }));
        EXPECT_EQ(J::decode(*stored(alice)).map(), (Json{{"7", "привет"}}));

        drafts.setDraft(3, QStringLiteral("  second  "));
        // The first save already left a value, so this waits for the text to differ from it
        // instead of for a value to appear.
        ASSERT_TRUE(spinUntil([&] { return stored(alice) != QStringLiteral(R"({"7":"привет"})"); }));
        // Compared as raw text because the order matters: chat 7 was written first and stays ahead
        // of chat 3, although 3 is the smaller id.
        EXPECT_EQ(*stored(alice), QStringLiteral(R"({"7":"привет","3":"  second  "})")) << "in the order written";
    }

    TazuClient &again = open(a);
    ChatDrafts restored(again, again.prefs(), kFast);
    EXPECT_EQ(restored.draft(7), QStringLiteral("привет"));
    EXPECT_EQ(restored.draft(3), QStringLiteral("  second  "));
    EXPECT_EQ(restored.draft(4), std::nullopt);
}

TEST_F(Drafts, QuittingRightAfterTypingKeepsTheDraft) {
    ClientSlot &a = slot();
    TazuClient &alice = registered(a, QStringLiteral("alice"));
    {
        // With the default delay of 500 ms the block ends long before the timer could fire, so the
        // draft is kept only if destroying the object writes the pending change.
        ChatDrafts drafts(alice, alice.prefs(), DraftTimings{});
        drafts.setDraft(9, QStringLiteral("last words"));
    }
    TazuClient &again = open(a);
    EXPECT_EQ(ChatDrafts(again, again.prefs()).draft(9), QStringLiteral("last words"));
}

TEST_F(Drafts, BlankRemovesAndSpacesAroundWordsStay) {
    ClientSlot &a = slot();
    TazuClient &alice = registered(a, QStringLiteral("alice"));
    ChatDrafts drafts(alice, alice.prefs(), kFast);

    drafts.setDraft(5, QStringLiteral("  words  "));
    EXPECT_EQ(drafts.draft(5), QStringLiteral("  words  "));
    ASSERT_TRUE(spinUntil([&] { return stored(alice).has_value(); }));

    // A text of nothing but white space counts as no draft. It is gone from memory at once, while
    // the setting follows with the delayed save.
    drafts.setDraft(5, QStringLiteral(" \t\n "));
    EXPECT_EQ(drafts.draft(5), std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return !stored(alice).has_value(); })) << "the last draft removes the key";
}

TEST_F(Drafts, NotifyComesAfterTheCurrentStepChangedOrNot) {
    ClientSlot &a = slot();
    TazuClient &alice = registered(a, QStringLiteral("alice"));
    ChatDrafts drafts(alice, alice.prefs(), kFast);
    int heard = 0;
    QObject::connect(&drafts, &ChatDrafts::changed, [&heard] { ++heard; });

    drafts.setDraft(5, QStringLiteral("a"));
    // The text is the same as before, so the notification comes from the third argument and not
    // from a change.
    drafts.setDraft(5, QStringLiteral("a"), true);
    // Still zero because the signal is delivered from the event loop, not from inside setDraft; a
    // listener never runs in the middle of the caller's step.
    EXPECT_EQ(heard, 0);
    spinFor(20);
    EXPECT_EQ(heard, 1) << "while typing nobody is told; closing the chat tells once";
}

TEST_F(Drafts, NothingBeforeTheProfileIsKnown) {
    ClientSlot &a = slot();
    // Opened but not registered, so the client has no profile and setDraft drops the text.
    TazuClient &client = open(a);
    ChatDrafts drafts(client, client.prefs(), kFast);
    drafts.setDraft(5, QStringLiteral("early"));
    EXPECT_EQ(drafts.draft(5), std::nullopt);
    // Longer than the 200 ms save delay, so a save that had been scheduled would show by now.
    spinFor(300);
    EXPECT_EQ(stored(client), std::nullopt);
}

TEST_F(Drafts, ClearForgetsAndCancelsThePendingSave) {
    ClientSlot &a = slot();
    TazuClient &alice = registered(a, QStringLiteral("alice"));
    ChatDrafts drafts(alice, alice.prefs(), kFast);
    drafts.setDraft(5, QStringLiteral("saved"));
    ASSERT_TRUE(spinUntil([&] { return stored(alice).has_value(); }));

    // Chat 5 is already in the settings and chat 6 waits for its save, so the clear below has to
    // deal with both states.
    drafts.setDraft(6, QStringLiteral("pending"));
    drafts.clear();
    EXPECT_EQ(drafts.draft(5), std::nullopt);
    EXPECT_EQ(drafts.draft(6), std::nullopt);
    // Checked without spinning the loop: clear removes the setting itself and leaves nothing to a
    // later save.
    EXPECT_EQ(stored(alice), std::nullopt);
    // Twice the save delay, enough for a timer that was still running to fire.
    spinFor(400);
    EXPECT_EQ(stored(alice), std::nullopt) << "the cancelled save must not write the drafts back";
}

TEST_F(Drafts, MalformedSettingGivesWhatCanBeRead) {
    struct Case {
        const char *name;
        QString stored;
        // Drafts that must be readable; a chat id not listed here must give no draft.
        QList<std::pair<qint64, QString>> expected;
    };
    const QList<Case> cases{
        {"not json", QStringLiteral("{\"1\": \"a\""), {{1, QStringLiteral("a")}}},
        {"not an object", QStringLiteral(R"([{"1":"a"}])"), {}},
        {"a text", QStringLiteral(R"("x")"), {}},
        {"bad entries skipped",
         QStringLiteral(R"({"12":"a","chat":"b","13":5,"14":null,"15":["c"],"16":"d","1.5":"e","99999999999999999999":"f"})"),
         {{12, QStringLiteral("a")}, {16, QStringLiteral("d")}}},
        {"blank drafts are not kept", QStringLiteral(R"({"12":"   ","13":"x"})"), {{13, QStringLiteral("x")}}},
        {"empty object", QStringLiteral("{}"), {}},
    };
    ClientSlot &a = slot();
    TazuClient &client = open(a);
    for (const Case &c : cases) {
        // Set before the ChatDrafts object exists, so each case starts from its own text with
        // nothing carried over from the last one.
        client.prefs().setDrafts(c.stored);
        ChatDrafts drafts(client, client.prefs(), kFast);
        // Covers the ids with a readable draft and also those whose entries must be skipped. Chat
        // 1 is among them so that the key "1.5" is not taken for it, and 14 and 15 stand for the
        // null and the array.
        for (qint64 chatId : {1, 12, 13, 14, 15, 16}) {
            std::optional<QString> expected;
            for (const auto &[id, text] : c.expected) {
                if (id == chatId) {
                    expected = text;
                }
            }
            EXPECT_EQ(drafts.draft(chatId), expected) << c.name << ", chat " << chatId;
        }
        EXPECT_EQ(client.prefs().drafts(), c.stored) << c.name << ": reading never rewrites the setting";
    }
}

} // namespace
} // namespace tazu::test
