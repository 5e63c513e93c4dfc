/*
 * Shows the e-mail rows for the signed-in account and runs the requests behind them. `_sync` is
 * the one place that makes rows, at construction and on each change of the client; the actions
 * never touch the stored state themselves, so their effect appears once `me()` reports it. Binding
 * takes two prompts: `_bindAddress` gets and checks the address, `_sendAddress` requests a code
 * for it and confirms what the user types.
 */
#include "app/ui/settings/email_block.h"

#include "app/state/account_email.h"
#include "app/state/tazu_client.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/list_row.h"
#include "app/ui/kit/switch_row.h"
#include "app/ui/settings/settings_rows.h"
#include "app/ui/widgets/settings_dialogs.h"
#include "protocol/rules.h"
#include "util/detached.h"

#include <QPointer>
#include <QVBoxLayout>

namespace tazu {

namespace {

const QString kBind = QStringLiteral("Привязать почту");
const QString kBindSubtitle = QStringLiteral("Туда будут приходить коды при входе и для сброса пароля");
const QString kVerified = QStringLiteral("Почта подтверждена");
const QString kUnbind = QStringLiteral("Отвязать");
const QString kCodes = QStringLiteral("Код с почты при входе");
const QString kCodesSubtitle = QStringLiteral("Кроме пароля спрашивать код, который придёт письмом");
const QString kAddressTitle = QStringLiteral("Почта для кодов");
const QString kAddressHint = QStringLiteral("name@example.com");
const QString kCodeTitle = QStringLiteral("Код из письма");
const QString kCodeHint = QStringLiteral("Отправлен на ");
const QString kWhat = QStringLiteral("почта");

} // namespace

EmailBlock::EmailBlock(TazuClient &client, AccountEmail &email, QWidget *parent)
    : QWidget(parent), _client(client), _email(email), _rows(new QVBoxLayout(this)) {
    _rows->setContentsMargins(0, 0, 0, 0);
    _rows->setSpacing(0);
    connect(&client, &TazuClient::changed, this, &EmailBlock::_sync);
    _sync();
}

void EmailBlock::_sync() {
    const std::optional<MeDto> &me = _client.me();
    // Without account data the rows already shown are left alone.
    if (!me) {
        return;
    }
    // An address that is not verified yet counts as none, so the row for binding stays.
    const std::optional<QString> address = me->email && me->emailVerified ? me->email : std::nullopt;
    const auto shown = std::make_tuple(address, me->loginCodes);
    // The client also signals changes that do not concern these rows. Comparing first avoids
    // replacing a row the user is just using. `_shown` is empty at the start, so the first account
    // always gets its rows.
    if (_shown == shown) {
        return;
    }
    _shown = shown;
    clearRows(*_rows);
    // The old rows are out of the block now, so the accessors must not hand them out.
    _bind = nullptr;
    _address = nullptr;
    _codes = nullptr;
    if (!address) {
        _bind = new ListRow(Glyphs::mail(), kBind, kBindSubtitle);
        _bind->setSubtitleWraps(true);
        connect(_bind, &ListRow::clicked, this, [this] { startDetached(_bindAddress(), kWhat); });
        _rows->addWidget(_bind);
        return;
    }
    _address = new ListRow(Glyphs::mail(), *address, kVerified);
    auto *unbind = new Button(Button::Kind::text, kUnbind);
    connect(unbind, &Button::clicked, this, [this] { startDetached(runSafe(this, _unbind()), kWhat); });
    _address->setTrailing(unbind);
    _rows->addWidget(_address);
    _codes = new SwitchRow(Glyphs::lock(), kCodes, kCodesSubtitle);
    _codes->setSubtitleWraps(true);
    _codes->setChecked(me->loginCodes);
    // `on` is the state after the click, so `!on` puts the stored one back. If the request
    // succeeds, `loginCodes` changes and `_sync` makes the row anew; if not, the row is already
    // right.
    connect(_codes, &SwitchRow::clicked, this, [this](bool on) {
        // The switch keeps the stored value until the server's answer.
        _codes->setChecked(!on);
        startDetached(runSafe(this, _setLoginCodes(on)), kWhat);
    });
    _rows->addWidget(_codes);
}

QCoro::Task<void> EmailBlock::_bindAddress() {
    const QPointer<QWidget> place(this);
    PromptRequest request{.title = kAddressTitle, .hint = kAddressHint, .keyboard = PromptRequest::Keyboard::email};
    const std::optional<QString> text = co_await promptText(*this, std::move(request));
    if (!text) {
        co_return;
    }
    if (const std::optional<QString> error = Rules::emailError(*text)) {
        snack(place, *error);
        co_return;
    }
    QCoro::Task<void> send = _sendAddress(text->trimmed());
    co_await runSafe(place, std::move(send));
}

QCoro::Task<void> EmailBlock::_sendAddress(QString address) {
    const QPointer<QWidget> place(this);
    AccountEmail &email = _email;
    // The challenge ties the code to this request: its hint tells the user where to look, and its
    // id goes back with the code.
    const EmailChallenge challenge = co_await email.bind(std::move(address));
    // The next prompt opens over this widget, so it must still exist.
    if (!place) {
        co_return;
    }
    PromptRequest request{
        .title = kCodeTitle, .hint = kCodeHint + challenge.hint, .keyboard = PromptRequest::Keyboard::number};
    const std::optional<QString> code = co_await promptText(*this, std::move(request));
    // Cancelling sends nothing further. A later attempt begins with a new `bind` and its own
    // challenge.
    if (!code) {
        co_return;
    }
    co_await email.confirm(challenge.id, *code);
    // Reached only when `confirm` did not throw.
    snack(place, kVerified);
}

QCoro::Task<void> EmailBlock::_unbind() {
    co_await _email.unbind();
}

QCoro::Task<void> EmailBlock::_setLoginCodes(bool on) {
    co_await _email.setLoginCodes(on);
}

} // namespace tazu
