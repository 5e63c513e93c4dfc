/*
 * Encrypts and decrypts whole media files as jobs handed to onWorker. Each job owns its input
 * bytes and key, so it needs nothing from the caller's frame while it runs. Progress travels back
 * as calls queued on the application's event loop.
 */
#include "app/media/media_sealing.h"

#include "crypto/bytes.h"
#include "crypto/media_crypto.h"
#include "crypto/prim.h"
#include "util/error.h"
#include "util/on_worker.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <memory>

namespace tazu {

namespace {

const QString kCorruptCopy = QStringLiteral("Повреждённая копия файла");

} // namespace

QCoro::Task<SealedMedia> sealMedia(QByteArray plain, QByteArray key, QObject *context,
                                   std::function<void(double)> onProgress) {
    std::function<void(double)> report;
    if (onProgress) {
        // Each chunk's report is posted to the event loop; the context is
        // only looked at there, never on the worker.
        auto shared = std::make_shared<const std::function<void(double)>>(std::move(onProgress));
        // The callback sits behind a shared pointer, so each queued report copies a pointer and
        // not the function.
        report = [target = QPointer<QObject>(context), shared](double fraction) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [target, shared, fraction] {
                    if (target) {
                        (*shared)(fraction);
                    }
                },
                Qt::QueuedConnection);
        };
    }
    // Tasks are made outside the co_await expression: GCC 12 destroys
    // temporaries of that expression twice.
    auto job = [plain = std::move(plain), key = std::move(key), report = std::move(report)] {
        SealedMedia sealed;
        sealed.cipher = MediaCrypto::encrypt(plain, key, report);
        // The digest covers the ciphertext, so openMedia can compare a copy before it uses the
        // key.
        sealed.cipherHash = hexOf(Prim::sha256(sealed.cipher));
        return sealed;
    };
    auto sealing = onWorker<SealedMedia>(std::move(job));
    co_return co_await std::move(sealing);
}

QCoro::Task<QByteArray> openMedia(QByteArray cipher, QByteArray key, std::optional<QString> cipherHash) {
    auto job = [cipher = std::move(cipher), key = std::move(key), cipherHash = std::move(cipherHash)] {
        // The comparison is of text and sees case: a hash in upper-case hex would not match.
        // Without a hash the check is skipped.
        if (cipherHash && hexOf(Prim::sha256(cipher)) != *cipherHash) {
            throw StateError(kCorruptCopy);
        }
        return MediaCrypto::decrypt(cipher, key);
    };
    auto opening = onWorker<QByteArray>(std::move(job));
    co_return co_await std::move(opening);
}

} // namespace tazu
