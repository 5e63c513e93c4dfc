/*
 * Builds a popup card from what the client already knows about a user and places it near a point.
 * showMiniProfile looks the user up, creates and sizes the card, moves it inside the screen's free
 * area and shows it. The labels are filled once, at creation. The card deletes itself on closing,
 * so the returned pointer is good only until then.
 */
#include "app/ui/profile/mini_profile.h"

#include "app/state/tazu_client.h"
#include "app/state/users_model.h"
#include "app/ui/kit/text_label.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/root/providers.h"
#include "app/ui/widgets/avatar.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace tazu {

namespace {

constexpr double kAvatar = 48;
constexpr int kPadding = 14;
constexpr int kGap = 12;
constexpr int kNamePx = 16;
constexpr int kUsernamePx = 13;
constexpr double kRadius = 14;
constexpr int kWidth = 260;

// The card: a rounded panel in the theme's surface colour.
class MiniProfile final : public QWidget {
public:
    // A popup closes on a click outside it, and WA_DeleteOnClose then frees it. The window as
    // parent frees it if the window goes first.
    MiniProfile(Providers &providers, const UserPublic &user, QWidget *window) : QWidget(window, Qt::Popup) {
        setAttribute(Qt::WA_DeleteOnClose);
        // Without this the corners outside the rounded path would show as an opaque rectangle.
        setAttribute(Qt::WA_TranslucentBackground);
        setObjectName(QStringLiteral("miniProfile"));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
        row->setSpacing(kGap);
        Avatar::Fields fields;
        fields.userId = user.id;
        fields.name = user.displayName;
        fields.size = kAvatar;
        row->addWidget(new Avatar(providers, fields, this), 0, Qt::AlignTop);
        auto *column = new QVBoxLayout;
        column->setSpacing(2);
        // Peers choose these texts: plain text only.
        auto *name = new TextLabel(user.displayName, kNamePx, QFont::DemiBold, TextLabel::Tone::normal, this);
        name->setObjectName(QStringLiteral("miniProfileName"));
        auto *username = new TextLabel(QLatin1Char('@') + user.username, kUsernamePx, QFont::Normal,
                                       TextLabel::Tone::muted, this);
        username->setObjectName(QStringLiteral("miniProfileUsername"));
        column->addWidget(name);
        column->addWidget(username);
        column->addStretch();
        // The column takes the width the avatar leaves: 260 - 2 * 14 - 12 - 48 = 112 + 60, that is
        // 172 px.
        row->addLayout(column, 1);
        setFixedWidth(kWidth);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The half-pixel inset keeps the smoothed edge inside the widget: a card 260 wide is
        // filled from 0.5 to 259.5.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
        const AppTheme &theme = ThemeManager::of(this);
        painter.fillPath(path, QColor::fromRgba(theme.scheme.surfaceContainerHigh));
    }
};

} // namespace

QWidget *showMiniProfile(QWidget &context, Providers &providers, qint64 userId, QPoint at) {
    const std::optional<UserPublic> user = providers.client().users().cached(userId);
    if (!user) {
        return nullptr;
    }
    auto *card = new MiniProfile(providers, *user, context.window());
    // The card has not been laid out yet, and the clamping below needs its final size.
    card->adjustSize();
    // Kept inside the screen the point is on.
    QRect box(at, card->size());
    // The point is taken as global, like the screen's geometry and the position of a popup.
    // Without a screen the card stays at the point.
    if (const QScreen *screen = context.screen()) {
        const QRect area = screen->availableGeometry();
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // does not allow, so a card wider than the area sits at its left edge. With an area from 0
        // to 1919, a point at x = 1800 is moved to 1919 - 260 = 1659.
        box.moveLeft(std::clamp(box.left(), area.left(), std::max(area.left(), area.right() - box.width())));
        box.moveTop(std::clamp(box.top(), area.top(), std::max(area.top(), area.bottom() - box.height())));
    }
    card->move(box.topLeft());
    card->show();
    return card;
}

} // namespace tazu
