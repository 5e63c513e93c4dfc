#pragma once

#include "app/state/chat_thread.h"

#include <QObject>
#include <QString>
#include <QTextDocument>

#include <optional>

namespace tazu {

// What a chat's composer holds while the chat's page is on the stack: the
// text, the reply or the edit, and the text set aside during an edit. The
// page keeps it with its page value rather than in its screen, so a screen
// built afresh for the other layout carries on where the old one was; files
// being picked for the chat go on while it lives.
class ComposerState final : public QObject {
public:
    explicit ComposerState(const QString &draft) { text.setPlainText(draft); }

    // The composer's field edits it in place.
    QTextDocument text;
    std::optional<ChatThread::Message> replyTo;
    std::optional<ChatThread::Message> editing;
    std::optional<QString> draftBeforeEdit;
};

} // namespace tazu
