/*
 * Shows a logout button and, on a click, asks for confirmation before signing the client out. The
 * click starts _ask as a detached coroutine, so the handler does not wait for the answer or the
 * logout.
 */
#include "app/ui/settings/logout_button.h"

#include "app/state/tazu_client.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/widgets/settings_dialogs.h"
#include "util/detached.h"

#include <QHBoxLayout>

namespace tazu {

namespace {

constexpr int kInsetH = 16;

const QString kLabel = QStringLiteral("Выйти");
const QString kTitle = QStringLiteral("Выйти из Tazu?");
const QString kText =
    QStringLiteral("Ключи переписок останутся в сейфе на сервере — после входа по паролю всё вернётся.");

} // namespace

LogoutButton::LogoutButton(TazuClient &client, QWidget *parent)
    : QWidget(parent), _client(client), _button(new Button(Button::Kind::outlined, kLabel)) {
    _button->setIcon(Glyphs::logout());
    _button->setDanger(true);
    _button->setObjectName(QStringLiteral("logoutButton"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(kInsetH, 0, kInsetH, 0);
    // The button was created without a parent; the layout gives it this widget as one.
    row->addWidget(_button);
    connect(_button, &Button::clicked, this, [this] { startDetached(_ask(), QStringLiteral("выход")); });
}

QCoro::Task<void> LogoutButton::_ask() {
    // The page may go while the dialog is open; the client stays.
    TazuClient &client = _client;
    // A false answer ends the coroutine with the client untouched. The widget's members are not
    // used after this await.
    if (co_await confirmAction(*this, kTitle, kText, kLabel)) {
        // Its failures are the client's to report.
        co_await client.logout();
    }
}

} // namespace tazu
