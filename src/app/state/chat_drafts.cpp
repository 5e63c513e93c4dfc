/*
 * Keeps the unsent texts in memory, where reads are answered, and copies the whole list to the
 * preferences later. An edit changes the list at once and starts a single-shot timer; its timeout,
 * or the destructor while it still runs, does the writing.
 */
#include "app/state/chat_drafts.h"

#include "app/account/account_context.h"
#include "app/prefs.h"

#include <algorithm>

namespace tazu {

ChatDrafts::ChatDrafts(AccountContext &account, Prefs &prefs, DraftTimings timings)
    : _account(account), _prefs(prefs) {
    _draftTimer.setSingleShot(true);
    _draftTimer.setInterval(timings.save);
    connect(&_draftTimer, &QTimer::timeout, this, &ChatDrafts::_save);
    _read();
}

ChatDrafts::~ChatDrafts() {
    if (_draftTimer.isActive()) {
        _save();
    }
}

void ChatDrafts::_read() {
    _drafts = StoredDrafts::load(_prefs);
}

std::optional<QString> ChatDrafts::draft(qint64 chatId) const {
    const auto found = std::find_if(_drafts.cbegin(), _drafts.cend(),
                                    [chatId](const auto &entry) { return entry.first == chatId; });
    if (found == _drafts.cend()) {
        return std::nullopt;
    }
    return found->second;
}

void ChatDrafts::setDraft(qint64 chatId, const QString &text, bool notify) {
    // Without a signed-in user nothing is stored, and notify is ignored too.
    if (!_account.me()) {
        return;
    }
    // Blankness is judged on the trimmed text, but the text is stored as typed, with its outer
    // spaces.
    const std::optional<QString> value = text.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(text);
    if (value != draft(chatId)) {
        if (value) {
            putDraft(_drafts, chatId, *value);
        } else {
            _drafts.removeIf([chatId](const auto &entry) { return entry.first == chatId; });
        }
        // Starting again restarts the countdown: with 500 ms, edits at 0 and 300 ms give one write
        // at 800 ms.
        _draftTimer.start();
    }
    if (notify) {
        QMetaObject::invokeMethod(this, [this] { emit changed(); }, Qt::QueuedConnection);
    }
}

void ChatDrafts::_save() {
    if (_drafts.isEmpty()) {
        _prefs.setDrafts(std::nullopt);
        return;
    }
    _prefs.setDrafts(StoredDrafts::write(_drafts));
}

void ChatDrafts::clear() {
    _draftTimer.stop();
    _drafts.clear();
    _prefs.setDrafts(std::nullopt);
}

} // namespace tazu
