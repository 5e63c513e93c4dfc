/*
 * Converts unsent drafts between a list in memory and one JSON object in the settings. Reading
 * first tries the text as a whole and falls back to separate entries if that fails; both ways feed
 * the same loop, which checks ids and texts. Anything unreadable marks the result as damaged, and
 * load() then puts the original text aside before returning what was read.
 */
#include "app/state/stored_drafts.h"

#include "app/damaged_store.h"
#include "app/prefs.h"
#include "protocol/j.h"

#include <QSettings>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace tazu {

namespace {

// The arguments in load() must keep this order and these types: the count as long long, the
// settings file, then the key.
const char *const kDamaged = "черновики: сохранённые черновики повреждены, прочитаны уцелевшие (%lld); "
                             "прежний текст оставлен в %s под ключом %s\n";

// Only the decimal form the drafts are written with: " 01" must not
// stand for chat 1 and overwrite its draft.
std::optional<qint64> chatIdOf(const std::string &key) {
    const QString text = QString::fromStdString(key);
    bool ok = false;
    const qint64 id = text.toLongLong(&ok, 10);
    // The number is printed back and compared: "007" parses as 7 but prints as "7", so it is
    // refused. A value too large for qint64 clears ok.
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

StoredDrafts::Read StoredDrafts::read(const QString &text) {
    const QByteArray bytes = text.toUtf8();
    Read read;
    std::vector<Json> parts;
    // With exceptions turned off, bad JSON gives a discarded value, for which is_object() is
    // false. Valid JSON of another kind, such as an array, takes the salvage path too, while blank
    // text counts as no drafts and not as damage.
    if (Json stored = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false); stored.is_object()) {
        parts.push_back(std::move(stored));
    } else if (!bytes.trimmed().isEmpty()) {
        // Each entry read on its own: one damaged byte costs one draft.
        read.damaged = true;
        for (const QByteArray &entry : salvageEntries(bytes)) {
            // The braces make a lone entry a document of its own: "5":"hi" becomes {"5":"hi"}. One
            // that still does not parse is dropped.
            const QByteArray object = '{' + entry + '}';
            if (Json one = Json::parse(object.constBegin(), object.constEnd(), nullptr, false); one.is_object()) {
                parts.push_back(std::move(one));
            }
        }
    }
    for (const Json &part : parts) {
        for (const auto &[key, value] : part.items()) {
            const auto chatId = chatIdOf(key);
            if (!chatId || !value.is_string()) {
                // The entry is skipped, but the flag makes load() keep the original text.
                read.damaged = true;
                continue;
            }
            const QString draft = QString::fromStdString(value.get<std::string>());
            // Never hold a blank draft, whatever the file says.
            if (draft.trimmed().isEmpty()) {
                continue;
            }
            // If salvaged entries name one chat twice, the later text wins but keeps the place of
            // the first.
            putDraft(read.drafts, *chatId, draft);
        }
    }
    return read;
}

DraftList StoredDrafts::load(Prefs &prefs) {
    const std::optional<QString> stored = prefs.drafts();
    if (!stored) {
        return {};
    }
    Read read = StoredDrafts::read(*stored);
    if (read.damaged) {
        // The next save writes only what was read: the original goes aside first.
        const QString aside = prefs.keepDamagedDrafts(*stored);
        std::fprintf(stderr, kDamaged, static_cast<long long>(read.drafts.size()),
            qUtf8Printable(prefs.store().fileName()), qUtf8Printable(aside));
    }
    // A member of a local is not moved on return by itself; without std::move the list would be
    // copied.
    return std::move(read.drafts);
}

QString StoredDrafts::write(const DraftList &drafts) {
    Json stored = Json::object();
    for (const auto &[chatId, text] : drafts) {
        // This plain decimal form is the only one chatIdOf() accepts when the text is read back.
        stored[QString::number(chatId).toStdString()] = text.toStdString();
    }
    return QString::fromUtf8(jsonText(stored));
}

} // namespace tazu
