#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class QObject;

namespace tazu {

// A media file encrypted for upload, with the digest its receivers check.
struct SealedMedia {
    QByteArray cipher;
    // Lower-case hex SHA-256 of `cipher`.
    QString cipherHash;
};

// Encryption and decryption of whole media files on a pooled worker thread,
// so a file of hundreds of megabytes never stalls the event loop.

// `onProgress`, when given, hears the fraction done after each chunk, on the
// thread of `context` and only while `context` lives.
[[nodiscard]] QCoro::Task<SealedMedia> sealMedia(QByteArray plain, QByteArray key, QObject *context,
                                                 std::function<void(double)> onProgress = {});

// With `cipherHash`, a ciphertext whose digest differs is refused before
// decryption with the StateError "Повреждённая копия файла".
[[nodiscard]] QCoro::Task<QByteArray> openMedia(QByteArray cipher, QByteArray key,
                                                std::optional<QString> cipherHash);

} // namespace tazu
