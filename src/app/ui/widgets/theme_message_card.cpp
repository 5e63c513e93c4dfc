/*
 * Shows a theme carried by a chat message and installs it on request. The theme is read from the
 * message content by the same parser for measuring, for the texts and for building the children,
 * so these agree on whether it is readable. A click on the button starts a detached coroutine that
 * installs the theme, makes it current and reports the result in a snack bar. That coroutine may
 * outlive the card, so it works on its own copy of the message and checks its weak pointers after
 * waiting.
 */
#include "app/ui/widgets/theme_message_card.h"

#include "app/data/secure_store.h"
#include "app/look/theme_sharing.h"
#include "app/look/theme_spec.h"
#include "app/state/tazu_client.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/snack_bar_host.h"
#include "app/ui/kit/spinner.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/widgets/theme_choice.h"
#include "app/ui/widgets/theme_preview.h"
#include "app/ui/widgets/widget_sources.h"
#include "util/detached.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tazu {

namespace {

constexpr double kMaxWidth = 280;
constexpr int kCardPreviewHeight = 130;
constexpr int kCardTitlePx = 15;
constexpr int kKindPx = 13;
constexpr double kCardGap = 8;
constexpr double kCardTitleHeight = 22;
constexpr double kKindHeight = 18;
constexpr double kButtonHeight = 40;
constexpr int kCardRing = 18;
constexpr double kNoticeHeight = 22;

const QString kUnreadable = QStringLiteral("Тема не открылась");
const QString kInstall = QStringLiteral("Установить");

// Whole pixels between 0 and the limit: 300 gives 280, 250.7 gives 250 and a negative width gives
// 0.
double cardWidth(double maxWidth) {
    return std::floor(std::clamp(maxWidth, 0.0, kMaxWidth));
}

} // namespace

ThemeMessageCard::ThemeMessageCard(PictureSources &sources, const ChatMessage &message, bool mine, double maxWidth,
                                   QWidget *parent)
    : QWidget(parent), _sources(sources), _message(message), _mine(mine), _line(lineOf(message)) {
    // Uses the same static measure that callers can ask for without building a card, so the
    // reserved box and the real one match.
    setFixedSize(sizeFor(message, mine, maxWidth).toSize());
    setAccessibleName(_line);
    const std::optional<ThemeSpec> theme = themeFromMessage(message.content);
    // Leaves the preview and button null, which is how painting and resizing recognise an
    // unreadable theme.
    if (!theme) {
        return;
    }
    ThemePreview::Fields fields;
    fields.spec = *theme;
    fields.height = kCardPreviewHeight;
    fields.chrome = false;
    _preview = new ThemePreview(sources, fields, this);
    if (!mine) {
        _install = new Button(Button::Kind::tonal, kInstall, this);
        // A child of the button, so it is placed in the button's coordinates and drawn over it.
        _spinner = new Spinner(kCardRing, _install);
        _spinner->hide();
        connect(_install, &Button::clicked, this, [this] {
            // One install at a time; the flag is set before the coroutine first waits.
            if (!_busy) {
                startDetached(_installRun(this, _sources, _message), QStringLiteral("тема из чата"));
            }
        });
    }
}

QSizeF ThemeMessageCard::sizeFor(const ChatMessage &message, bool mine, double maxWidth) {
    if (!themeFromMessage(message.content)) {
        return {cardWidth(maxWidth), kNoticeHeight};
    }
    // A readable theme takes 130 + 8 + 22 + 18 = 178; a peer's message adds 8 + 40 for the button,
    // making 226.
    double height = kCardPreviewHeight + kCardGap + kCardTitleHeight + kKindHeight;
    if (!mine) {
        height += kCardGap + kButtonHeight;
    }
    return {cardWidth(maxWidth), height};
}

QString ThemeMessageCard::lineOf(const ChatMessage &message) {
    const std::optional<ThemeSpec> theme = themeFromMessage(message.content);
    return theme ? QStringLiteral("🎨 Тема «%1»").arg(theme->name) : kUnreadable;
}

QString ThemeMessageCard::kindOf(const ChatMessage &message) {
    const std::optional<ThemeSpec> theme = themeFromMessage(message.content);
    if (!theme) {
        return {};
    }
    QString kind = theme->dark ? QStringLiteral("Ночная") : QStringLiteral("Дневная");
    if (message.media()) {
        kind += QStringLiteral(" · фон с картинкой");
    }
    return kind;
}

// Static, so nothing after the wait goes through a card that may be deleted. The sources are held
// by reference and must outlive the install.
QCoro::Task<void> ThemeMessageCard::_installRun(QPointer<ThemeMessageCard> card, PictureSources &sources,
                                                ChatMessage message) {
    // The host is looked up while the card still exists, so the result can be reported even if the
    // card goes away. The host itself may go too, hence the weak pointer.
    QPointer<SnackBarHost> snacks(&SnackBarHost::of(*card));
    card->_setBusy(true);
    QString said;
    try {
        const ThemeSpec theme = co_await installSharedTheme(sources.appearance(), sources.client().media(), message);
        // Reached only when the install succeeded; an exception skips it and leaves the current
        // theme and mode as they were.
        chooseTheme(sources.appearance(), sources.client(), theme);
        said = QStringLiteral("Тема «%1» стоит — её можно изменить в «Оформлении»").arg(theme.name);
    } catch (const std::exception &error) {
        said = QStringLiteral("Тема не поставилась: ") + failureText(error);
    }
    if (snacks) {
        snacks->show(said);
    }
    // Runs after success and failure alike, so the button becomes usable again in both cases.
    if (card) {
        card->_setBusy(false);
    }
}

// Needs the button and spinner, which exist only for a readable theme from a peer; the install run
// starts from that button.
void ThemeMessageCard::_setBusy(bool on) {
    _busy = on;
    _install->setEnabled(!on);
    // The label is emptied so that it does not show behind the spinner.
    _install->setText(on ? QString() : kInstall);
    _spinner->setVisible(on);
}

void ThemeMessageCard::resizeEvent(QResizeEvent *) {
    if (_preview) {
        _preview->setGeometry(0, 0, width(), kCardPreviewHeight);
    }
    if (_install) {
        // The button is pinned to the bottom edge: at height 226 it starts at 186. The spinner
        // comes second because it is centred by the button's new size.
        _install->setGeometry(0, height() - int(kButtonHeight), width(), int(kButtonHeight));
        _spinner->move((_install->width() - kCardRing) / 2, (_install->height() - kCardRing) / 2);
    }
}

void ThemeMessageCard::paintEvent(QPaintEvent *) {
    const TazuColors &colours = ThemeManager::of(this).colors;
    QPainter painter(this);
    painter.setPen(QColor::fromRgba(_mine ? colours.textOut : colours.textIn));
    if (!_preview) {
        painter.setFont(kit::font(kCardTitlePx));
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         QFontMetricsF(painter.font()).elidedText(_line, Qt::ElideRight, width()));
        return;
    }
    const QRectF title(0, kCardPreviewHeight + kCardGap, width(), kCardTitleHeight);
    // The font is set before the text is elided, because the metrics are taken from the painter's
    // current font.
    painter.setFont(kit::font(kCardTitlePx, QFont::DemiBold));
    painter.drawText(title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QFontMetricsF(painter.font()).elidedText(_line, Qt::ElideRight, width()));
    painter.setFont(kit::font(kKindPx));
    painter.setPen(QColor::fromRgba(_mine ? colours.timeOut : colours.timeIn));
    // Starts where the title ends, at 130 + 8 + 22 = 160, and fills the 18 pixels counted for it
    // in the card's height.
    painter.drawText(QRectF(0, title.bottom(), width(), kKindHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     kindOf(_message));
}

} // namespace tazu
