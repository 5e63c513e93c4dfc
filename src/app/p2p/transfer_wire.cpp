/*
 * Builds and reads the small JSON texts that the two ends of a transfer exchange, and wraps the
 * channel's sends and reads so that callers meet few kinds of failure. Incoming text passes
 * through jsonObject first; the field readers then expect an object and answer a missing or
 * mistyped field with an empty result or -1 instead of throwing. Outgoing objects become text
 * through wireText.
 */
#include "app/p2p/transfer_wire.h"

#include "app/p2p/transfer_protocol.h"

#include <cstdio>

namespace tazu::wire {

namespace {

constexpr int kMaxDepth = 8;

} // namespace

const QString kToReceiver = QStringLiteral("получателем");
const QString kToSender = QStringLiteral("отправителем");
const QString kLinkBroken = QStringLiteral("Связь с %1 прервалась");

std::optional<Json> jsonObject(const QString &text) {
    const std::string utf8 = text.toStdString();
    Json value;
    try {
        // Every message is flat; a deeply nested one is not ours.
        value = Json::parse(utf8, [](int depth, Json::parse_event_t, Json &) {
            // The throw stops the parse early, and the catch below turns it into the same empty
            // result as malformed text.
            if (depth > kMaxDepth) {
                throw FormatError(QString());
            }
            return true;
        });
    } catch (...) {
        return std::nullopt;
    }
    if (!value.is_object()) {
        return std::nullopt;
    }
    return value;
}

std::string typeOf(const Json &object) {
    const auto found = object.find("t");
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::optional<QString> textAt(const Json &object, const char *key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) {
        return std::nullopt;
    }
    return QString::fromStdString(found->get<std::string>());
}

std::optional<qint64> integerAt(const Json &object, const char *key) {
    const auto found = object.find(key);
    return found == object.end() ? std::nullopt : jsonInt64(*found, false);
}

qint64 offsetAt(const Json &object) {
    const auto found = object.find("o");
    return found == object.end() ? -1 : jsonWholePart(*found).value_or(-1);
}

bool validOffset(qint64 offset, qint64 size) {
    // With a size of 40000000 the valid offsets are 0, 16777216, 33554432 and 40000000 itself,
    // while 20000000 is refused. The -1 that offsetAt gives for an unreadable offset fails the
    // first test.
    return offset >= 0 && offset <= size && (offset % kBlockSize == 0 || offset == size);
}

QString wireText(const Json &object) {
    return QString::fromUtf8(jsonText(object));
}

QString messageText(const char *type) {
    Json object = Json::object();
    object["t"] = type;
    return wireText(object);
}

QString errText(const QString &message) {
    Json object = Json::object();
    object["t"] = "err";
    object["m"] = message.toStdString();
    return wireText(object);
}

QString printable(const QString &text) {
    constexpr qsizetype kMost = 80;
    QString shown;
    for (const QChar c : text.left(kMost)) {
        const bool breaksLine = c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph;
        if (c.isPrint() && !breaksLine && c != QLatin1Char('\\')) {
            shown += c;
        } else {
            shown += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        }
    }
    // The limit counts the characters taken from the input; the result can be longer, since each
    // escape takes six.
    return text.size() > kMost ? shown + QStringLiteral("…") : shown;
}

void notePeerError(const Json &object) {
    if (const std::optional<QString> text = textAt(object, "m")) {
        std::fprintf(stderr, "передача: другая сторона сообщила: %s\n", qUtf8Printable(printable(*text)));
    }
}

QCoro::Task<void> sendGuarded(TransferChannel &channel, Outgoing message, QString whom) {
    try {
        if (auto *text = std::get_if<QString>(&message)) {
            auto sending = channel.sendText(std::move(*text));
            co_await std::move(sending);
        } else if (auto *amid = std::get_if<InlineText>(&message)) {
            auto sending = channel.sendTextInline(std::move(amid->text));
            co_await std::move(sending);
        } else {
            auto sending = channel.sendBytes(std::move(std::get<QByteArray>(message)));
            co_await std::move(sending);
        }
    } catch (const TransferException &) {
        // A TransferException keeps its own text and retry flag; only other failures are replaced
        // by the broken-link text naming the other side.
        throw;
    } catch (...) {
        throw TransferException(kLinkBroken.arg(whom), true);
    }
}

QCoro::Task<void> sendQuietly(TransferChannel &channel, QString text) {
    try {
        auto sending = channel.sendText(std::move(text));
        co_await std::move(sending);
    } catch (...) {
        // The peer may be gone already.
    }
}

// The shared pointer is taken by value so that the channel outlives the wait for its next message.
QCoro::Task<std::optional<TransferMessage>> nextOrNone(std::shared_ptr<TransferChannel> channel) {
    try {
        auto reading = channel->next();
        co_return co_await std::move(reading);
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<void> sleepIn(std::optional<Completer<void>> &slot) {
    Completer<void> waiter;
    // The slot holds one waiter: a second sleeper would replace the first, which could then no
    // longer be woken through it.
    slot = waiter;
    co_await waiter;
}

} // namespace tazu::wire
