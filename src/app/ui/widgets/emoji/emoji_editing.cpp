#include "app/ui/widgets/emoji/emoji_editing.h"

#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>

namespace tazu::EmojiEditing {

void insert(QTextCursor &cursor, const QString &emoji) {
    cursor.insertText(emoji);
}

namespace {

// True when `at` falls between the halves of a surrogate pair of `text`.
bool splitsPair(const QString &text, qsizetype at) {
    return at > 0 && at < text.size() && text[at - 1].isHighSurrogate() && text[at].isLowSurrogate();
}

// The document position moved off the middle of a pair, by `step`.
int offPair(const QTextDocument &document, int position, int step) {
    const QTextBlock block = document.findBlock(position);
    return splitsPair(block.text(), position - block.position()) ? position + step : position;
}

} // namespace

bool backspace(QTextCursor &cursor) {
    if (cursor.hasSelection()) {
        // A selection set from code may cut a pair; take the whole pair.
        const int start = offPair(*cursor.document(), cursor.selectionStart(), -1);
        const int end = offPair(*cursor.document(), cursor.selectionEnd(), 1);
        cursor.setPosition(start);
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        return true;
    }
    const int position = cursor.position();
    const QTextBlock block = cursor.block();
    const qsizetype at = position - block.position();
    if (at <= 0) {
        if (position == 0) {
            return false;
        }
        // At a block's start the character before is the line break.
        cursor.deletePreviousChar();
        return true;
    }
    const QString text = block.text();
    // A cursor between the halves of a pair takes the whole pair.
    const qsizetype end = splitsPair(text, at) ? at + 1 : at;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(at);
    qsizetype start = finder.toPreviousBoundary();
    if (start < 0 || start >= at) {
        start = at - 1;
    }
    if (splitsPair(text, start)) {
        --start;
    }
    cursor.setPosition(block.position() + int(start));
    cursor.setPosition(block.position() + int(end), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    return true;
}

} // namespace tazu::EmojiEditing
