#pragma once

#include <QList>
#include <QString>

#include <utility>

namespace tazu {

// Chat id and unsent text, in the order the drafts were first written.
using DraftList = QList<std::pair<qint64, QString>>;

// Replaces the chat's draft in place, or appends it.
void putDraft(DraftList &drafts, qint64 chatId, const QString &text);

// The drafts as the settings keep them: one JSON object from the decimal
// chat id to the text.
struct StoredDrafts final {
    // What can be read of the stored text. A damaged entry is skipped and the
    // others kept; what was lost is reported on stderr, never the texts.
    [[nodiscard]] static DraftList read(const QString &text);
    [[nodiscard]] static QString write(const DraftList &drafts);
};

} // namespace tazu
