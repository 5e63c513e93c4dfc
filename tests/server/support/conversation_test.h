#pragma once

#include "server/support/server_test.h"

#include <QList>

namespace tazu::test {

// Chats, groups and messages as a client's engine would send them: sealed
// parts are random bytes of the right form.
class ConversationTest : public ServerTest {
protected:
    // A new account whose first device is registered (holds a signed pre-key).
    TestAccount registered(const QString &username);
    // Another registered device of the same account.
    TestAccount registeredAgain(const TestAccount &account);

    // A key envelope: a session message, or one that opens a new session.
    [[nodiscard]] static QByteArray envelope(bool preKey = false);
    [[nodiscard]] static Json keysFor(const QList<qint64> &devices, bool preKey = false);
    [[nodiscard]] static QByteArray historyRecord();
    // {clientId, body, keys, history}
    [[nodiscard]] static Json messageBody(const QString &clientId, const Json &keys);

    Response send(const TestAccount &from, qint64 chatId, const Json &keys, const QString &clientId = {});
    // A message that must be taken; its id.
    qint64 sendOk(const TestAccount &from, qint64 chatId, const QList<qint64> &devices);
    qint64 createGroup(const TestAccount &owner, const QList<TestAccount> &members,
                       const QString &title = QStringLiteral("Группа"));
    Response call(const QString &method, const QString &path, const TestAccount &as,
                  const std::optional<Json> &body = std::nullopt);
    // The ids of a page of messages.
    [[nodiscard]] static QList<qint64> idsOf(const Response &page);
};

} // namespace tazu::test
