#pragma once

#include <QList>
#include <QString>

#include <utility>

namespace tazu {

class Prefs;

// Chat id and unsent text, in the order the drafts were first written.
using DraftList = QList<std::pair<qint64, QString>>;

// Replaces the chat's draft in place, or appends it.
void putDraft(DraftList &drafts, qint64 chatId, const QString &text);

// The drafts as the settings keep them: one JSON object from the decimal
// chat id to the text.
struct StoredDrafts final {
    struct Read {
        DraftList drafts;
        // Some of the text could not be read: a draft may be lost.
        bool damaged = false;
    };
    // What can be read of the stored text, entry by entry.
    [[nodiscard]] static Read read(const QString &text);
    // The drafts in the settings. A text that does not read whole is kept
    // under a key of its own first, and one line on stderr names it, never
    // the texts.
    [[nodiscard]] static DraftList load(Prefs &prefs);
    [[nodiscard]] static QString write(const DraftList &drafts);
};

} // namespace tazu
