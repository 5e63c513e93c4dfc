/*
 * Lays out a row of painted emoji circles and one icon button, and turns a click on any of them
 * into a string that closes the surrounding menu. The strip keeps no choice of its own: the
 * current reaction is used once, in the constructor, to tint a circle. Whoever opened the menu
 * tells the answers apart by what follows the "react:" prefix.
 */
#include "app/ui/chat/reactions/reaction_menu_bar.h"

#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/icon_button.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/menu.h"
#include "app/ui/kit/pressable.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/widgets/bubble/reaction_style.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace tazu {

namespace {

constexpr int kPaddingH = 4;
constexpr int kEmojiPx = 22;
constexpr double kCurrentOpacity = 0.18;
const QString kAllTip = QStringLiteral("Все смайлики");
const QString kReactPrefix = QStringLiteral("react:");

// One quick reaction: a circle with round ink, tinted when it is mine.
class QuickCircle final : public Pressable {
public:
    QuickCircle(QString emoji, bool current, QWidget *parent) : Pressable(parent), _emoji(std::move(emoji)),
                                                               _current(current) {
        // Width and height must stay equal, since paintEvent fits an ellipse to the whole rect.
        setFixedSize(ReactionMenuBar::kCircle, ReactionMenuBar::kCircle);
        setAccessibleName(_emoji);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const AppTheme &theme = ThemeManager::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addEllipse(QRectF(rect()));
        // The tint is painted first so that the ink and the emoji stay visible above it.
        if (_current) {
            painter.fillPath(shape, kit::colour(theme.scheme.primary, kCurrentOpacity));
        }
        ink().paint(painter, shape, kit::colour(theme.scheme.onSurface));
        painter.setFont(emojiFirstFont(kEmojiPx));
        painter.setPen(kit::colour(theme.scheme.onSurface));
        painter.drawText(rect(), Qt::AlignCenter, _emoji);
        paintFocus(painter, shape);
    }

private:
    QString _emoji;
    bool _current;
};

} // namespace

const std::array<QString, 7> ReactionMenuBar::kQuick = {
    QStringLiteral("\U0001F44D"), QStringLiteral("\u2764\uFE0F"), QStringLiteral("\U0001F602"),
    QStringLiteral("\U0001F62E"), QStringLiteral("\U0001F622"), QStringLiteral("\U0001F525"),
    QStringLiteral("\U0001F64F"),
};

ReactionMenuBar::ReactionMenuBar(std::optional<QString> current, QWidget *parent) : QWidget(parent) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(kPaddingH, 0, kPaddingH, 0);
    row->setSpacing(0);
    // The strip is held at its layout's size hint: the circles and margins take 7 * 38 + 2 * 4 =
    // 274 pixels, and the button adds its own width.
    row->setSizeConstraint(QLayout::SetFixedSize);
    for (const QString &emoji : kQuick) {
        // An empty current equals no emoji, and a reaction outside the seven leaves all circles
        // untinted.
        auto *circle = new QuickCircle(emoji, current == emoji, this);
        connect(circle, &QAbstractButton::clicked, this, [this, emoji] { Menu::closeWith(*this, kReactPrefix + emoji); });
        row->addWidget(circle);
    }
    _all = new IconButton(Glyphs::addReaction(), kAllTip, this);
    connect(static_cast<IconButton *>(_all), &QAbstractButton::clicked, this,
            [this] { Menu::closeWith(*this, kReactPrefix + QLatin1Char('+')); });
    row->addWidget(_all);
}

// Layout positions 0 to 6 are the circles and 7 is the button; the index has to stay in that
// range, as itemAt gives null beyond it.
QWidget *ReactionMenuBar::circle(int index) const {
    return layout()->itemAt(index)->widget();
}

} // namespace tazu
