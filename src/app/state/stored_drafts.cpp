#include "app/state/stored_drafts.h"

#include "protocol/j.h"

#include <algorithm>
#include <cstdio>

namespace tazu {

namespace {

const char *const kDamaged = "черновики: сохранённые черновики повреждены и не прочитаны";
const char *const kSkipped = "черновики: пропущены повреждённые черновики: %lld\n";

// Only the decimal form the drafts are written with: " 01" must not
// stand for chat 1 and overwrite its draft.
std::optional<qint64> chatIdOf(const std::string &key) {
    const QString text = QString::fromStdString(key);
    bool ok = false;
    const qint64 id = text.toLongLong(&ok, 10);
    return ok && QString::number(id) == text ? std::optional<qint64>(id) : std::nullopt;
}

} // namespace

void putDraft(DraftList &drafts, qint64 chatId, const QString &text) {
    const auto found =
        std::find_if(drafts.begin(), drafts.end(), [chatId](const auto &entry) { return entry.first == chatId; });
    if (found != drafts.end()) {
        found->second = text;
    } else {
        drafts.append({chatId, text});
    }
}

DraftList StoredDrafts::read(const QString &text) {
    const QByteArray bytes = text.toUtf8();
    const Json stored = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (!stored.is_object()) {
        std::fprintf(stderr, "%s\n", kDamaged);
        return {};
    }
    DraftList drafts;
    long long skipped = 0;
    for (const auto &[key, value] : stored.items()) {
        const auto chatId = chatIdOf(key);
        if (!chatId || !value.is_string()) {
            ++skipped;
            continue;
        }
        const QString draft = QString::fromStdString(value.get<std::string>());
        // Never hold a blank draft, whatever the file says.
        if (draft.trimmed().isEmpty()) {
            continue;
        }
        putDraft(drafts, *chatId, draft);
    }
    if (skipped > 0) {
        std::fprintf(stderr, kSkipped, skipped);
    }
    return drafts;
}

QString StoredDrafts::write(const DraftList &drafts) {
    Json stored = Json::object();
    for (const auto &[chatId, text] : drafts) {
        stored[QString::number(chatId).toStdString()] = text.toStdString();
    }
    return QString::fromUtf8(jsonText(stored));
}

} // namespace tazu
