/*
 * Centres the logo above two labels that show the signed-in user. Each changed() of the client
 * refills the labels through _update(), and each return of the application to the active state
 * runs _onActive(). The accent and icon calls are started detached, and their results are not used
 * here.
 */
#include "app/ui/home/home_shell.h"

#include "app/state/tazu_client.h"
#include "app/ui/appearance/appearance.h"
#include "app/ui/appearance/view/apply_app_icon.h"
#include "app/ui/appearance/view/tazu_logo.h"
#include "app/ui/kit/text_label.h"
#include "util/detached.h"

#include <QGuiApplication>
#include <QVBoxLayout>

namespace tazu {

namespace {

constexpr double kLogoSize = 88;
constexpr int kGap = 16;
constexpr int kNamePx = 22;
constexpr int kUsernamePx = 15;

} // namespace

HomeShell::HomeShell(TazuClient &client, Appearance &appearance, QWidget *parent)
    : QWidget(parent), _client(client), _appearance(appearance),
      _name(new TextLabel(QString(), kNamePx, QFont::Medium, TextLabel::Tone::normal, this)),
      _username(new TextLabel(QString(), kUsernamePx, QFont::Normal, TextLabel::Tone::muted, this)) {
    auto *column = new QVBoxLayout(this);
    column->setSpacing(0);
    column->addStretch();
    column->addWidget(new TazuLogo(kLogoSize, &_appearance, this), 0, Qt::AlignHCenter);
    column->addSpacing(kGap);
    column->addWidget(_name, 0, Qt::AlignHCenter);
    column->addWidget(_username, 0, Qt::AlignHCenter);
    column->addStretch();

    connect(&_client, &TazuClient::changed, this, &HomeShell::_update);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) {
            _onActive();
        }
    });
    // Asked for here as well because the state signal reports only later changes, and the
    // application may already be active.
    startDetached(_appearance.refreshSystemAccent(), QStringLiteral("акцент"));
    if (_appearance.appIcon() != AppIconStyle::night) {
        startDetached(applyAppIcon(_appearance.appIcon()), QStringLiteral("значок трея"));
    }
    // The connection above brings only later changes, so the first fill is done by hand.
    _update();
}

void HomeShell::_update() {
    const std::optional<MeDto> &me = _client.me();
    // Without a user both texts become empty, so no earlier name stays on screen.
    _name->setText(me ? me->user.displayName : QString());
    _username->setText(me ? QStringLiteral("@") + me->user.username : QString());
}

void HomeShell::_onActive() {
    // The pointer may be null; then only the accent is refreshed.
    if (Realtime *socket = _client.realtime()) {
        socket->kick();
    }
    startDetached(_appearance.refreshSystemAccent(), QStringLiteral("акцент"));
}

} // namespace tazu
