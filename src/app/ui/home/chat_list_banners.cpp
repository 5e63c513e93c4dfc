/*
 * Two bands above the chat list that show and hide themselves. Each listens to the `changed`
 * signal of its source, and its `_sync` decides from the present state whether it is visible; both
 * also call it once when made. `ClockBanner` takes its text from the clock skew, `NotifyBanner`
 * has a fixed text and two buttons. `paintBand` draws the tinted background and the icon for both.
 */
#include "app/ui/home/chat_list_banners.h"

#include "app/data/fmt.h"
#include "app/notify/notifier.h"
#include "app/state/tazu_client.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/icon_button.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/text_label.h"
#include "app/ui/kit/theme_manager.h"
#include "util/detached.h"

#include <QHBoxLayout>
#include <QPainter>

#include <cmath>

namespace tazu {

namespace {

constexpr qint64 kMinute = 60'000;

// A band with an icon at the left, tinted by `tint`.
void paintBand(QWidget &widget, const Icon &icon, QRgb tint, double opacity) {
    QPainter painter(&widget);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(widget.rect(), kit::colour(tint, opacity));
    icon.paint(painter, QRectF(14, (widget.height() - 20) / 2.0, 20, 20), kit::colour(tint));
}

} // namespace

ClockBanner::ClockBanner(TazuClient &client, QWidget *parent)
    : QWidget(parent), _client(client),
      _label(new TextLabel({}, 13, QFont::Normal, TextLabel::Tone::muted, this)) {
    _label->setWordWrap(true);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(44, 8, 14, 8);
    row->addWidget(_label);
    connect(&client, &TazuClient::changed, this, &ClockBanner::_sync);
    _sync();
}

std::optional<QString> ClockBanner::textFor(qint64 skew) {
    // The magnitude in minutes, halves away from zero, without negating the
    // smallest 64-bit value.
    const long double minutes = std::fabs(static_cast<long double>(skew)) / kMinute;
    if (minutes < 1) {
        return std::nullopt;
    }
    const qint64 rounded = std::llround(std::min(minutes, 9.0e18L));
    return QStringLiteral("Часы на этом устройстве ") +
           (skew < 1 ? QStringLiteral("отстают") : QStringLiteral("спешат")) + QStringLiteral(" на ") +
           Fmt::plural(rounded, QStringLiteral("минуту"), QStringLiteral("минуты"), QStringLiteral("минут")) +
           QStringLiteral(" — звонки не будут соединяться. Включите «Устанавливать время автоматически».");
}

// The label keeps its last warning while the band is hidden, so visibility is checked first.
// `isVisibleTo` looks at the band's own state even when the window is not on screen.
QString ClockBanner::text() const {
    return isVisibleTo(parentWidget()) ? _label->text() : QString();
}

void ClockBanner::_sync() {
    const std::optional<QString> text = textFor(_client.clockSkew());
    // Setting the text only when it differs spares a new layout on client changes that have
    // nothing to do with the clock.
    if (text && *text != _label->text()) {
        _label->setText(*text);
    }
    setVisible(text.has_value());
}

void ClockBanner::paintEvent(QPaintEvent *) {
    paintBand(*this, Glyphs::clock(), ThemeManager::of(this).scheme.error, 0.1);
}

NotifyBanner::NotifyBanner(Notifier &notifier, QWidget *parent) : QWidget(parent), _notifier(notifier) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(44, 6, 6, 6);
    auto *label = new TextLabel(QStringLiteral("Уведомления выключены — сообщения и звонки можно пропустить"), 13,
                                QFont::Normal, TextLabel::Tone::muted, this);
    label->setWordWrap(true);
    auto *enable = new Button(Button::Kind::text, QStringLiteral("Включить"), this);
    enable->setObjectName(QStringLiteral("notifyEnable"));
    auto *close = new IconButton(Glyphs::close(), QStringLiteral("Не сейчас"), this);
    close->setObjectName(QStringLiteral("notifyClose"));
    row->addWidget(label, 1);
    row->addWidget(enable);
    row->addWidget(close);
    // The click does not hide the band; it goes once the notifier reports a permission other than
    // `notAsked`.
    connect(enable, &Button::clicked, this, [this] { startDetached(_notifier.enable(), QStringLiteral("уведомления")); });
    connect(close, &IconButton::clicked, this, [this] {
        // Kept only in this widget, so a newly made pane may offer it again.
        _dismissed = true;
        _sync();
    });
    connect(&notifier, &Notifier::changed, this, &NotifyBanner::_sync);
    _sync();
}

void NotifyBanner::_sync() {
    setVisible(!_dismissed && _notifier.permission() == NotifyPermission::notAsked);
}

void NotifyBanner::paintEvent(QPaintEvent *) {
    paintBand(*this, Glyphs::bellOff(), ThemeManager::of(this).scheme.primary, 0.08);
}

} // namespace tazu
