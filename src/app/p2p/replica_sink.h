#pragma once

#include "app/p2p/part_file.h"
#include "app/p2p/part_syncs.h"
#include "app/p2p/receive_sink.h"
#include "util/async_mutex.h"

namespace tazu {

// An encrypted replica of chat media being fetched into the program's own
// storage: <AppData>/encrypted-parts/<scope>/<id>.part, with the verified
// offset in "<id>.part.verified". Make it with std::make_shared.
class ReplicaSink final : public ReceiveSink, public std::enable_shared_from_this<ReplicaSink> {
public:
    // `scope` is the account's key, `id` the media id, `size` the expected
    // ciphertext length.
    ReplicaSink(QString scope, QString id, qint64 size);

    QCoro::Task<void> finish() override;
    QCoro::Task<void> verified(qint64 offset) override;
    QCoro::Task<void> write(QByteArrayList pieces) override;
    QCoro::Task<qint64> start() override;
    QCoro::Task<void> discard() override;
    QCoro::Task<void> pause() override;
    // Always none: the part stays where it is.
    [[nodiscard]] std::optional<QString> savedPath() const override { return std::nullopt; }

    // The whole part, read after every queued operation.
    QCoro::Task<QByteArray> bytes();

private:
    QCoro::Task<qint64> _start();
    QCoro::Task<void> _write(QByteArrayList pieces);
    QCoro::Task<void> _keep(qint64 offset);
    QCoro::Task<void> _recordSynced(qint64 offset);
    QCoro::Task<void> _finish();
    QCoro::Task<void> _pause();
    QCoro::Task<void> _discard();
    QCoro::Task<QByteArray> _bytes();

    QString _scope;
    QString _id;
    qint64 _size;
    QString _part;
    OpenPart _file;
    qint64 _verified = 0;
    // The syncs of kept offsets, each written to the side file once it is done.
    PartSyncs _syncs;
    AsyncMutex _queue;
};

// Deletes the scope's replica parts that no sink has open; other files stay.
QCoro::Task<void> clearReplicaParts(QString scope);

} // namespace tazu
