// The picker editing a bound text: picks at the cursor, backspace by whole
// visible characters, whatever the text holds.

#include "emoji_world.h"

#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTextEdit>

namespace tazu::test {
namespace {

// No half of a surrogate pair anywhere.
bool wellFormed(const QString &text) {
    // A high surrogate must be followed at once by a low one. Skipping that low one below leaves
    // the second branch to meet just the lows that have no partner.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate()) {
            if (i + 1 >= text.size() || !text[i + 1].isLowSurrogate()) {
                return false;
            }
            ++i;
        } else if (text[i].isLowSurrogate()) {
            return false;
        }
    }
    return true;
}

// Each test starts with a picker already bound to an empty plain text field. The field is a child
// of the window, which owns it, so the raw pointer needs no delete.
class EmojiEditingTest : public EmojiWorld {
protected:
    EmojiEditingTest() {
        make(themed());
        field = new QPlainTextEdit(&window);
        picker->bind(*field);
    }

    // Positions count UTF-16 units, so most emoji take two or more. Without an anchor the cursor
    // stands at the position; with one, the text between the two is selected and the cursor stays
    // at the position end.
    void setText(const QString &text, int position, int anchor = -1) {
        field->setPlainText(text);
        QTextCursor cursor = field->textCursor();
        // A plain setPosition moves both ends of the cursor, so the anchor goes first. KeepAnchor
        // then moves the position alone, and with no anchor given both land on the same spot.
        cursor.setPosition(anchor < 0 ? position : anchor);
        cursor.setPosition(position, QTextCursor::KeepAnchor);
        // textCursor() hands out a copy, so the field sees the new position after it is set back.
        field->setTextCursor(cursor);
    }

    QPlainTextEdit *field = nullptr;
};

TEST_F(EmojiEditingTest, APickGoesInAtTheCursorAndEditsOnce) {
    setText(QStringLiteral("ab"), 1);
    QSignalSpy edited(picker.get(), &EmojiPicker::edited);
    QSignalSpy picked(picker.get(), &EmojiPicker::picked);
    picker->pick(QStringLiteral("👍"));
    EXPECT_EQ(field->toPlainText(), QStringLiteral("a👍b"));
    // The cursor ends behind the emoji: 1 before the pick plus the two units of the thumbs-up.
    EXPECT_EQ(field->textCursor().position(), 3);
    EXPECT_EQ(edited.size(), 1);
    ASSERT_EQ(picked.size(), 1);
    EXPECT_EQ(picked.front().front().toString(), QStringLiteral("👍"));
    // In place of a selection.
    setText(QStringLiteral("a👍b"), 0, 3);
    // Position 0 with anchor 3 selects backwards over "a" and both units of the thumbs-up, so "b"
    // alone survives next to the new emoji.
    picker->pick(QStringLiteral("🔥"));
    EXPECT_EQ(field->toPlainText(), QStringLiteral("🔥b"));
}

TEST_F(EmojiEditingTest, APickInARichTextEdit) {
    auto *rich = new QTextEdit(&window);
    // Binding again takes the picker away from the plain field of the fixture; the picks below
    // must land in the rich one.
    picker->bind(*rich);
    rich->setPlainText(QStringLiteral("xy"));
    QTextCursor cursor = rich->textCursor();
    cursor.setPosition(2);
    rich->setTextCursor(cursor);
    picker->pick(QStringLiteral("❤️"));
    picker->pick(QStringLiteral("🇷🇺"));
    // The flag is two regional indicators, four units in all. One backspace removes them together
    // and stops before the heart with its variation selector.
    picker->backspace();
    EXPECT_EQ(rich->toPlainText(), QStringLiteral("xy❤️"));
    // A bound field that is gone is left alone.
    delete rich;
    QSignalSpy edited(picker.get(), &EmojiPicker::edited);
    picker->pick(QStringLiteral("😂"));
    picker->backspace();
    EXPECT_EQ(edited.size(), 0);
    // The pick still counts as recent although there was no field to write it to.
    EXPECT_EQ(picker->recent().front(), QStringLiteral("😂"));
}

TEST_F(EmojiEditingTest, BackspaceTakesOneWholeCharacter) {
    struct Case {
        // Names the case in a failure message, since many of the texts look alike when printed.
        const char *what;
        QString text;
        // Where the cursor stands, in UTF-16 units; -1 puts it at the end of the text.
        int position;
        QString left;
    };
    const QString heart = QStringLiteral("❤️");
    // For two flags, four regional indicators stand in a row and just the last two may go. For
    // "inside a pair", position 2 lies between the halves of the thumbs-up at units 1 and 2, and
    // both halves must go. A lone half counts as a character of its own.
    const Case cases[] = {
        {"toned", QStringLiteral("a👍🏽"), -1, QStringLiteral("a")},
        {"family", QStringLiteral("a👨‍👩‍👧"), -1, QStringLiteral("a")},
        {"two flags", QStringLiteral("a🇷🇺🇷🇺"), -1, QStringLiteral("a🇷🇺")},
        {"keycap", QStringLiteral("a1️⃣"), -1, QStringLiteral("a")},
        {"tag flag", QStringLiteral("a🏴󠁧󠁢󠁥󠁮󠁧󠁿"), -1, QStringLiteral("a")},
        {"heart", QStringLiteral("a") + heart, -1, QStringLiteral("a")},
        {"lone high", QStringLiteral("a") + QChar(0xD83D), -1, QStringLiteral("a")},
        {"lone low", QStringLiteral("a") + QChar(0xDC4D), -1, QStringLiteral("a")},
        {"combining", QStringLiteral("ax\u0301"), -1, QStringLiteral("a")},
        {"right to left", QStringLiteral("שלום"), -1, QStringLiteral("שלו")},
        {"inside a pair", QStringLiteral("a👍b"), 2, QStringLiteral("ab")},
        {"second line", QStringLiteral("a\nb"), 2, QStringLiteral("ab")},
    };
    for (const Case &c : cases) {
        setText(c.text, c.position < 0 ? int(c.text.size()) : c.position);
        // A new spy for each case, so the count of one below belongs to this backspace.
        QSignalSpy edited(picker.get(), &EmojiPicker::edited);
        picker->backspace();
        EXPECT_EQ(field->toPlainText(), c.left) << c.what;
        // An erase of a single unit would leave half a pair behind, which a printed text may not
        // show clearly.
        EXPECT_TRUE(wellFormed(field->toPlainText())) << c.what;
        EXPECT_EQ(edited.size(), 1) << c.what;
    }
}

TEST_F(EmojiEditingTest, BackspaceTakesTheSelectionAndNothingAtTheStart) {
    // The flag fills units 1 to 5, so anchor 4 falls between the halves of its second indicator.
    // The expected "ab" means that no half is left behind by the cut.
    setText(QStringLiteral("a🇷🇺b"), 1, 4);
    picker->backspace();
    EXPECT_EQ(field->toPlainText(), QStringLiteral("ab"));
    setText(QStringLiteral("👍"), 0);
    // With the cursor at 0 there is nothing before it: the text stays and no edit is announced,
    // although an emoji follows.
    QSignalSpy edited(picker.get(), &EmojiPicker::edited);
    picker->backspace();
    EXPECT_EQ(field->toPlainText(), QStringLiteral("👍"));
    EXPECT_EQ(edited.size(), 0);
}

TEST_F(EmojiEditingTest, TheBackspaceButtonErases) {
    // The text has five units, so 4 is inside the pair of the skin tone. The button must still
    // take the thumbs-up and its tone as one character.
    setText(QStringLiteral("a👍🏽"), 4);
    QAbstractButton *erase = button(QStringLiteral("Стереть"));
    ASSERT_NE(erase, nullptr);
    tap(erase, erase->rect().center());
    EXPECT_EQ(field->toPlainText(), QStringLiteral("a"));
}

} // namespace
} // namespace tazu::test
