/*
 * Turns shared-file entries and download resume records into JSON text and back, keeping them in
 * Prefs under a separate key for each scope. Shares are read and written as a whole list, while
 * resume records form one JSON object that is loaded, changed and stored again on each save.
 * Stored text that is missing or malformed reads as empty, so callers need no error path for it.
 * The rest builds the keys that tell downloads apart and derives a download's status text and
 * remaining time.
 */
#include "app/p2p/transfer_records.h"

#include "app/prefs.h"
#include "util/error.h"

#include <cmath>

namespace tazu {

namespace {

const QString kSharesPrefix = QStringLiteral("shares-");
const QString kPartialPrefix = QStringLiteral("partial-");
const QString kReceivedPrefix = QStringLiteral("p2p:");

// Parses with exceptions turned off, so absent text and broken JSON both come back as none.
std::optional<Json> parsed(const std::optional<QString> &text) {
    if (!text) {
        return std::nullopt;
    }
    Json value = Json::parse(text->toStdString(), nullptr, false);
    if (value.is_discarded()) {
        return std::nullopt;
    }
    return value;
}

} // namespace

Json P2pShare::toJson() const {
    return Json{{"id", jsonKey(id)}, {"chat", chat},        {"dev", dev},          {"at", jsonKey(at)},
                {"name", jsonKey(name)}, {"size", size}, {"mime", jsonKey(mime)}};
}

P2pShare P2pShare::fromJson(const Json &map) {
    const J j = J::of(map);
    P2pShare share;
    share.id = j.str("id");
    share.chat = j.integer("chat");
    share.dev = j.integer("dev");
    share.at = j.str("at");
    share.name = j.str("name");
    share.size = j.integer("size");
    // A missing or null type keeps the default that P2pShare starts with.
    share.mime = j.strOrNull("mime").value_or(share.mime);
    return share;
}

QList<P2pShare> readShares(const Prefs &prefs, const QString &scope) {
    const std::optional<Json> list = parsed(prefs.downloadRecords(kSharesPrefix + scope));
    QList<P2pShare> shares;
    if (!list || !list->is_array()) {
        return shares;
    }
    // One entry that throws a TazuError drops the whole list, including the entries already read.
    try {
        for (const Json &item : *list) {
            shares.append(P2pShare::fromJson(item));
        }
    } catch (const TazuError &) {
        return {};
    }
    return shares;
}

void writeShares(Prefs &prefs, const QString &scope, const QList<P2pShare> &shares) {
    Json list = Json::array();
    for (const P2pShare &share : shares) {
        list.push_back(share.toJson());
    }
    prefs.setDownloadRecords(kSharesPrefix + scope, QString::fromUtf8(jsonText(list)));
}

Json readResumeRecords(const Prefs &prefs, const QString &scope) {
    std::optional<Json> records = parsed(prefs.downloadRecords(kPartialPrefix + scope));
    return records && records->is_object() ? std::move(*records) : Json::object();
}

QString downloadKey(qint64 chat, qint64 sender, const P2pFileInfo &file) {
    // The id comes last and the numbers hold no colon, so no two cards share a key.
    return QStringLiteral("%1:%2:%3:%4").arg(chat).arg(sender).arg(file.dev).arg(file.id);
}

// The full key comes first, then the one made of the bare file id.
QStringList receivedFileKeys(qint64 chat, qint64 sender, const P2pFileInfo &file) {
    return {kReceivedPrefix + downloadKey(chat, sender, file), kReceivedPrefix + file.id};
}

// Looks under the full key first, then under the bare file id. A record found there is moved to
// the full key, so the next lookup finds it directly.
std::optional<Json> takeResumeRecord(Prefs &prefs, const QString &scope, const QString &key,
                                     const P2pFileInfo &file) {
    const Json records = readResumeRecords(prefs, scope);
    if (const Json *record = jsonField(records, jsonKey(key)); record && record->is_object()) {
        return *record;
    }
    const Json *older = jsonField(records, jsonKey(file.id));
    // A bare id doesn't name the chat, sender or device, so the record counts only if name and
    // size match too.
    if (!older || !older->is_object() || older->value("name", Json()) != Json(jsonKey(file.name)) ||
        older->value("size", Json()) != Json(file.size)) {
        return std::nullopt;
    }
    const Json record = *older;
    saveResumeRecord(prefs, scope, file.id, std::nullopt);
    saveResumeRecord(prefs, scope, key, record);
    return record;
}

// Passing no record removes the entry; removing an absent one changes nothing.
void saveResumeRecord(Prefs &prefs, const QString &scope, const QString &id, const std::optional<Json> &record) {
    Json records = readResumeRecords(prefs, scope);
    if (record) {
        records[jsonKey(id)] = *record;
    } else {
        records.erase(jsonKey(id));
    }
    prefs.setDownloadRecords(kPartialPrefix + scope, QString::fromUtf8(jsonText(records)));
}

QString downloadStatusText(DownloadStatus status) {
    // Indexed by the enum's numeric value, so the order here must follow DownloadStatus.
    static const char *const names[] = {"idle", "connecting", "waiting", "receiving", "paused", "done", "failed"};
    return QStringLiteral("DownloadStatus.") + QString::fromLatin1(names[static_cast<int>(status)]);
}

// Speeds below 1 give none, which also keeps zero out of the division. With 1000 bytes in total,
// 400 received and a speed of 250, 600 / 250 = 2.4 rounds up to 3 seconds.
std::optional<std::chrono::seconds> DownloadState::eta() const {
    if (status != DownloadStatus::receiving || speed < 1) {
        return std::nullopt;
    }
    const double left = static_cast<double>(std::max<qint64>(0, file.size - received));
    return std::chrono::seconds(static_cast<qint64>(std::ceil(left / speed)));
}

} // namespace tazu
