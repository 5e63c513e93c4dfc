#pragma once

#include <QCoroTask>
#include <QString>

namespace tazu {

class AccountContext;

// What the server asks back when an address is bound: the code it mailed
// belongs to `id`, and `hint` shows where it went.
struct EmailChallenge final {
    QString id;
    QString hint;
};

// The account's e-mail for login codes. Every change the server accepts
// becomes the signed-in state at once; refusals pass on as ApiError.
class AccountEmail final {
public:
    explicit AccountEmail(AccountContext &account) : _account(account) {}

    // Mails a code to `address`.
    QCoro::Task<EmailChallenge> bind(QString address);
    // Confirms the mailed code; the address becomes the verified one.
    QCoro::Task<void> confirm(QString challengeId, QString code);
    QCoro::Task<void> unbind();
    // Whether signing in also asks for a mailed code.
    QCoro::Task<void> setLoginCodes(bool on);

private:
    AccountContext &_account;
};

} // namespace tazu
