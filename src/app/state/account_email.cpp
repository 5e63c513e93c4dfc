/*
 * Sends the signed-in account's e-mail requests through its AccountContext and, except when a
 * binding begins, hands the user record in the answer to setMe. Binding takes two calls: bind
 * yields a challenge id, and confirm sends it back with the mailed code.
 */
#include "app/state/account_email.h"

#include "app/net/api.h"
#include "app/account/account_context.h"
#include "protocol/json_write.h"

namespace tazu {

namespace {

const QString kEmailPath = QStringLiteral("/api/me/email");
const QString kEmailConfirmPath = QStringLiteral("/api/me/email/confirm");
const QString kMePath = QStringLiteral("/api/me");

} // namespace

QCoro::Task<EmailChallenge> AccountEmail::bind(QString address) {
    Json body = {{"email", jsonValue(address)}};
    const J challenge = co_await _account.api().post(kEmailPath, std::move(body));
    co_return EmailChallenge{challenge.str("challengeId"), challenge.str("emailHint")};
}

QCoro::Task<void> AccountEmail::confirm(QString challengeId, QString code) {
    // A local reference in the coroutine frame, so the line after the co_await reaches the context
    // without reading a member through this.
    AccountContext &account = _account;
    Json body = {{"challengeId", jsonValue(challengeId)}, {"code", jsonValue(code)}};
    const J me = co_await account.api().post(kEmailConfirmPath, std::move(body));
    account.setMe(MeDto::fromJson(me));
}

QCoro::Task<void> AccountEmail::unbind() {
    AccountContext &account = _account;
    const J me = co_await account.api().del(kEmailPath);
    account.setMe(MeDto::fromJson(me));
}

QCoro::Task<void> AccountEmail::setLoginCodes(bool on) {
    AccountContext &account = _account;
    Json body = {{"loginCodes", on}};
    const J me = co_await account.api().patch(kMePath, std::move(body));
    account.setMe(MeDto::fromJson(me));
}

} // namespace tazu
