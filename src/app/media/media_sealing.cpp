#include "app/media/media_sealing.h"

#include "crypto/bytes.h"
#include "crypto/media_crypto.h"
#include "crypto/prim.h"
#include "util/error.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <openssl/crypto.h>

#include <exception>
#include <memory>

namespace tazu {

namespace {

const QString kCorruptCopy = QStringLiteral("Повреждённая копия файла");

template<typename T>
struct Outcome {
    T value{};
    std::exception_ptr error;
};

// Runs `job` on the global pool; its exception comes back on this thread.
// QFuture itself would only carry QException types across threads.
template<typename T, typename Job>
QCoro::Task<T> onWorker(Job job) {
    auto future = QtConcurrent::run([job = std::move(job)] {
        Outcome<T> outcome;
        try {
            outcome.value = job();
        } catch (...) {
            outcome.error = std::current_exception();
        }
        // Pooled threads outlive OpenSSL's exit handler; free this thread's
        // OpenSSL state now so that exit does not free it twice.
        OPENSSL_thread_stop();
        return outcome;
    });
    Outcome<T> outcome = co_await std::move(future);
    if (outcome.error) {
        std::rethrow_exception(outcome.error);
    }
    co_return std::move(outcome.value);
}

} // namespace

QCoro::Task<SealedMedia> sealMedia(QByteArray plain, QByteArray key, QObject *context,
                                   std::function<void(double)> onProgress) {
    std::function<void(double)> report;
    if (onProgress) {
        // Each chunk's report is posted to the event loop; the context is
        // only looked at there, never on the worker.
        auto shared = std::make_shared<const std::function<void(double)>>(std::move(onProgress));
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
        sealed.cipherHash = hexOf(Prim::sha256(sealed.cipher));
        return sealed;
    };
    auto sealing = onWorker<SealedMedia>(std::move(job));
    co_return co_await std::move(sealing);
}

QCoro::Task<QByteArray> openMedia(QByteArray cipher, QByteArray key, std::optional<QString> cipherHash) {
    auto job = [cipher = std::move(cipher), key = std::move(key), cipherHash = std::move(cipherHash)] {
        if (cipherHash && hexOf(Prim::sha256(cipher)) != *cipherHash) {
            throw StateError(kCorruptCopy);
        }
        return MediaCrypto::decrypt(cipher, key);
    };
    auto opening = onWorker<QByteArray>(std::move(job));
    co_return co_await std::move(opening);
}

} // namespace tazu
