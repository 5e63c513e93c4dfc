#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace tazu {

class AccountContext;
class J;

// One reader of a message as the server lists it.
struct MessageReader final {
    qint64 userId = 0;
    QString name;
    // ms since the epoch; none when the server kept no time.
    std::optional<qint64> at;

    friend bool operator==(const MessageReader &, const MessageReader &) = default;
};

// The server's answer, strictly: no list is an empty list; anything
// mistyped is a FormatError, never a part of the list.
[[nodiscard]] QList<MessageReader> readMessageReaders(const J &answer);

// Who read the user's own messages, as the server tells it.
class ReadReceipts final {
public:
    explicit ReadReceipts(AccountContext &account) : _account(account) {}

    QCoro::Task<QList<MessageReader>> readers(qint64 chatId, qint64 messageId);

private:
    AccountContext &_account;
};

} // namespace tazu
