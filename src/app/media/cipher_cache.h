#pragma once

#include "util/async_mutex.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace tazu {

// The encrypted media cache of one account: ciphertexts exactly as uploaded,
// in <application data>/encrypted-media/<account key>/ as <id>.enc with an
// <id>.json sidecar (digest, length, chat, use stamp). Operations of one
// object run strictly one after another in call order, and a failed one
// never stops the next. The folder is not trusted: the first operation
// repairs it, and whatever is not an entry of ours is left alone.
class CipherCache final {
public:
    // The size limit in bytes, asked each time: negative means none, 0 keeps nothing.
    using Limit = std::function<qint64()>;

    struct Record {
        QString hash;
        qint64 size = 0;
        std::optional<qint64> chat;
        qint64 at = 0;
    };
    struct Item {
        QString id;
        Record record;
    };
    struct Source {
        QString path;
        qint64 size = 0;
    };

    CipherCache(QString key, Limit limit);

    [[nodiscard]] const QString &key() const { return _key; }

    // Stores the ciphertext when the id is valid and the limit allows it;
    // without a chat the earlier entry's chat stays. A failure reaches the
    // caller after the entry has been cleaned away.
    QCoro::Task<void> put(QString id, QByteArray cipher, std::optional<qint64> chat);
    // The checked ciphertext, which becomes the most recently used.
    QCoro::Task<std::optional<QByteArray>> get(QString id);
    // The checked file (hashed by streaming) for serving it to a peer.
    QCoro::Task<std::optional<Source>> source(QString id);
    // Deletes the entry; true when there was one.
    QCoro::Task<bool> remove(QString id);
    QCoro::Task<QList<Item>> inventory();
    QCoro::Task<qint64> used();
    QCoro::Task<void> clear();
    // Applies the current limit now.
    QCoro::Task<void> trim();

private:
    [[nodiscard]] QString _folder();
    [[nodiscard]] QString _path(const QString &id, const char *suffix);
    qint64 _tick();
    QCoro::Task<void> _load();
    QCoro::Task<void> _trim();
    QCoro::Task<void> _remove(QString id);
    [[nodiscard]] qint64 _total() const;
    void _index(const QString &id, const Record &record);

    QString _key;
    Limit _limit;
    QString _directory;
    AsyncMutex _chain;
    // Insertion order kept beside the records.
    QList<QString> _order;
    QHash<QString, Record> _records;
    bool _loaded = false;
    qint64 _lastAt = 0;
};

} // namespace tazu
