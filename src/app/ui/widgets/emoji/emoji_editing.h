#pragma once

class QString;
class QTextCursor;

namespace tazu::EmojiEditing {

// Puts `emoji` at the cursor, in place of its selection.
void insert(QTextCursor &cursor, const QString &emoji);
// Removes the selection, else the whole character the user sees before the
// cursor (a flag, a joined family, a base with its tone), never half of
// one. False when there was nothing to remove.
bool backspace(QTextCursor &cursor);

} // namespace tazu::EmojiEditing
