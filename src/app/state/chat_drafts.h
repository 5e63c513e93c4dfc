#pragma once

#include "app/state/stored_drafts.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <optional>

namespace tazu {

class AccountContext;
class Prefs;

struct DraftTimings {
    // A burst of typing is written once, this long after its last change.
    std::chrono::milliseconds save{500};
};

// The unsent text of each chat. It survives closing the chat and restarting
// the program: it is kept in the settings of the installation, not of the
// account, and cleared when the account changes.
class ChatDrafts final : public QObject {
    Q_OBJECT

public:
    // Reads the saved drafts; a damaged setting gives what could be read of it.
    ChatDrafts(AccountContext &account, Prefs &prefs, DraftTimings timings = {});
    // Writes a save that is still pending, so quitting right after typing loses nothing.
    ~ChatDrafts() override;

    [[nodiscard]] std::optional<QString> draft(qint64 chatId) const;
    // A blank text removes the draft. With `notify`, listeners hear of it
    // right after the current step, whether or not the draft changed.
    void setDraft(qint64 chatId, const QString &text, bool notify = false);
    // The account is changing: forgets every draft and removes the saved ones.
    // The caller notifies with its own change.
    void clear();

signals:
    void changed();

private:
    void _read();
    void _save();

    AccountContext &_account;
    Prefs &_prefs;
    DraftList _drafts;
    QTimer _draftTimer;
};

} // namespace tazu
