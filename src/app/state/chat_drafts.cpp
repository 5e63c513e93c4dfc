#include "app/state/chat_drafts.h"

#include "app/prefs.h"
#include "app/state/tazu_client.h"
#include "protocol/j.h"

#include <algorithm>

namespace tazu {

namespace {

std::optional<qint64> chatIdOf(const std::string &key) {
    bool ok = false;
    const qint64 id = QString::fromStdString(key).toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

} // namespace

ChatDrafts::ChatDrafts(TazuClient &client, DraftTimings timings) : _client(client) {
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
    const QByteArray text = _client.prefs().drafts().value_or(QStringLiteral("{}")).toUtf8();
    const Json stored = Json::parse(text.constBegin(), text.constEnd(), nullptr, false);
    if (!stored.is_object()) {
        return;
    }
    for (const auto &[key, value] : stored.items()) {
        const auto chatId = chatIdOf(key);
        if (!chatId || !value.is_string()) {
            continue;
        }
        const QString draft = QString::fromStdString(value.get<std::string>());
        // Never hold a blank draft, whatever the file says.
        if (!draft.trimmed().isEmpty()) {
            _put(*chatId, draft);
        }
    }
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
    if (!_client.me()) {
        return;
    }
    const std::optional<QString> value = text.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(text);
    if (value != draft(chatId)) {
        if (value) {
            _put(chatId, *value);
        } else {
            _drafts.removeIf([chatId](const auto &entry) { return entry.first == chatId; });
        }
        _draftTimer.start();
    }
    if (notify) {
        QMetaObject::invokeMethod(this, [this] { emit changed(); }, Qt::QueuedConnection);
    }
}

void ChatDrafts::_put(qint64 chatId, const QString &text) {
    const auto found =
        std::find_if(_drafts.begin(), _drafts.end(), [chatId](const auto &entry) { return entry.first == chatId; });
    if (found != _drafts.end()) {
        found->second = text;
    } else {
        _drafts.append({chatId, text});
    }
}

void ChatDrafts::_save() {
    if (_drafts.isEmpty()) {
        _client.prefs().setDrafts(std::nullopt);
        return;
    }
    Json stored = Json::object();
    for (const auto &[chatId, text] : _drafts) {
        stored[QString::number(chatId).toStdString()] = text.toStdString();
    }
    _client.prefs().setDrafts(QString::fromUtf8(jsonText(stored)));
}

void ChatDrafts::clear() {
    _draftTimer.stop();
    _drafts.clear();
    _client.prefs().setDrafts(std::nullopt);
}

} // namespace tazu
