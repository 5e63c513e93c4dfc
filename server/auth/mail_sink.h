#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace tazu::server {

// One e-mailed code as it would have been sent.
struct MailedCode {
    QString challengeId;
    QString code;
    QString purpose; // "login" or "email"
    QString email;
    QString username;
    qint64 createdAt = 0;
};

// Where e-mailed codes go: no mail ever leaves the server. The plain code is
// kept in memory only for the test control surface, and printed only when
// asked for on the command line.
class MailSink final {
public:
    MailSink(bool keepForControl, bool print) : _keep(keepForControl), _print(print) {}

    void deliver(const MailedCode &mail);
    [[nodiscard]] std::optional<MailedCode> lastForEmail(const QString &email) const;
    [[nodiscard]] std::optional<MailedCode> lastForUser(const QString &username) const;

private:
    bool _keep;
    bool _print;
    QList<MailedCode> _kept; // oldest first
};

} // namespace tazu::server
