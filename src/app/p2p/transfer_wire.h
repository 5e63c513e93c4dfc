#pragma once

// The messages of the block protocol as both ends of a transfer write and
// read them; shared by the sender and the receiver only.

#include "app/p2p/transfer_channel.h"
#include "protocol/j.h"
#include "util/completer.h"

#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace tazu::wire {

extern const QString kToReceiver;
extern const QString kToSender;
extern const QString kLinkBroken;

inline const std::string kZipLabel = "gzip-chunks-v1";
inline constexpr qint64 kBlockSize = 16'777'216;

// The decoded text when it is a JSON object; null for anything else.
[[nodiscard]] std::optional<Json> jsonObject(const QString &text);
[[nodiscard]] std::string typeOf(const Json &object);
[[nodiscard]] std::optional<QString> textAt(const Json &object, const char *key);
// A whole number within the signed 64-bit range; nothing for anything else.
[[nodiscard]] std::optional<qint64> integerAt(const Json &object, const char *key);
// The asked offset: an integer, a number with a fraction cut off, and -1 for
// anything else, a number outside the 64-bit range included.
[[nodiscard]] qint64 offsetAt(const Json &object);
[[nodiscard]] bool validOffset(qint64 offset, qint64 size);
[[nodiscard]] QString wireText(const Json &object);
[[nodiscard]] QString messageText(const char *type);
[[nodiscard]] QString errText(const QString &message);
// A peer's text as a diagnostic line may show it: at most 80 characters,
// any that is not printable as \uXXXX. Never shown to the user.
[[nodiscard]] QString printable(const QString &text);
// Notes on stderr the text of the peer's "err"; the screens show the
// program's own text instead.
void notePeerError(const Json &object);

// A text amid the bytes of a piece, which need not wait for the link.
struct InlineText {
    QString text;
};
using Outgoing = std::variant<QString, QByteArray, InlineText>;

// Every send of the transfer goes through here: a failure of the link
// becomes the transfer's retryable failure.
QCoro::Task<void> sendGuarded(TransferChannel &channel, Outgoing message, QString whom);
// For the messages whose loss changes nothing.
QCoro::Task<void> sendQuietly(TransferChannel &channel, QString text);
// The channel's next message, or none once it is closed or broken.
QCoro::Task<std::optional<TransferMessage>> nextOrNone(std::shared_ptr<TransferChannel> channel);
// Waits on a fresh waiter stored in `slot` until someone wakes it.
QCoro::Task<void> sleepIn(std::optional<Completer<void>> &slot);

} // namespace tazu::wire
