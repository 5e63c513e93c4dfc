/*
 * Asks the server who has read one message and turns the answer into a list, in the order the
 * server gave.
 */
#include "app/state/read_receipts.h"

#include "app/net/api.h"
#include "app/account/account_context.h"
#include "protocol/j.h"

namespace tazu {

QList<MessageReader> readMessageReaders(const J &answer) {
    QList<MessageReader> readers;
    if (!answer.has("readers")) {
        return readers;
    }
    for (const J &item : answer.objList("readers")) {
        // A reader without a time stays in the list with an empty `at`. An entry that throws
        // discards the readers gathered so far.
        readers.append({item.integer("userId"), item.str("name"), item.intOrNull("at")});
    }
    return readers;
}

QCoro::Task<QList<MessageReader>> ReadReceipts::readers(qint64 chatId, qint64 messageId) {
    const QString path = QStringLiteral("/api/chats/%1/messages/%2/readers").arg(chatId).arg(messageId);
    const J answer = co_await _account.api().get(path);
    co_return readMessageReaders(answer);
}

} // namespace tazu
