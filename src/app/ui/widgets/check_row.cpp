/*
 * Makes an avatar, two lines of text and a checkbox act as one button. The children let the mouse
 * through, and a click or key just emits toggled() with the opposite state; `_checked` and the box
 * change in setState(), so the row stays as it was until its owner answers. tickRect() and
 * paintTexts() are static and take all they need as arguments, so a row can also be drawn without
 * a CheckRow.
 */
#include "app/ui/widgets/check_row.h"

#include "app/ui/kit/checkbox.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/theme_manager.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace tazu {

namespace {

constexpr int kWidth = 640;
constexpr int kAvatarGap = 14;
constexpr int kTextGap = 12;
constexpr int kCheckNotePx = 13;

} // namespace

CheckRow::CheckRow(QWidget *avatar, const QString &title, qint64 id, QWidget *parent)
    : QWidget(parent), _avatar(avatar), _title(title), _id(id) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(kRowHeight);
    avatar->setParent(this);
    avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Centres the avatar by its size hint: one 44 high stands at (60 - 44) / 2 = 8.
    avatar->move(kit::kRowPaddingH, (kRowHeight - avatar->sizeHint().height()) / 2);
    auto *box = new Checkbox(QString(), this);
    // No field holds the box; setState() and paintEvent() find it by this name, so the three
    // places must agree.
    box->setObjectName(QStringLiteral("tick"));
    box->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The row itself takes the focus and the keys, so the box must not be a second Tab stop.
    box->setFocusPolicy(Qt::NoFocus);
}

void CheckRow::setState(bool checked, const QString &note) {
    _checked = checked;
    _note = note;
    findChild<Checkbox *>(QStringLiteral("tick"))->setChecked(checked);
    update();
}

QSize CheckRow::sizeHint() const {
    return {kWidth, kRowHeight};
}

void CheckRow::mouseReleaseEvent(QMouseEvent *event) {
    // Letting go outside the row cancels the click, since the widget that got the press also gets
    // the release.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit toggled(!_checked);
    }
}

void CheckRow::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        emit toggled(!_checked);
        return;
    }
    // The base class ignores keys it does not use, which lets them travel on to the parent.
    QWidget::keyPressEvent(event);
}

QRect CheckRow::tickRect(const QRect &row, QSize tick) {
    // Uses left plus width because QRect::right() lies one pixel short of that edge.
    return {row.left() + row.width() - kit::kRowPaddingH - tick.width(), row.top() + (row.height() - tick.height()) / 2,
            tick.width(), tick.height()};
}

void CheckRow::paintTexts(QPainter &painter, const AppTheme &theme, const QRect &row, int avatarWidth, int tickLeft,
                          const QString &title, const QString &note) {
    const double left = row.left() + kit::kRowPaddingH + avatarWidth + kAvatarGap;
    // In a very narrow row the tick may stand left of the text's start; the room is then 0, not
    // negative.
    const double room = std::max(0.0, tickLeft - left - kTextGap);
    const QFont titleFont = kit::font(kit::kRowTitlePx);
    const QFont noteFont = kit::font(kCheckNotePx);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics noteMetrics(noteFont);
    const double total = titleMetrics.height() + (note.isEmpty() ? 0 : noteMetrics.height());
    // Title and note are centred as one block: heights of 20 and 16 in a row of 60 start at 12,
    // while a title alone starts at 20.
    const double top = row.top() + (row.height() - total) / 2;
    painter.setFont(titleFont);
    painter.setPen(kit::colour(theme.scheme.onSurface));
    painter.drawText(QRectF(left, top, room, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(title, Qt::ElideRight, static_cast<int>(room)));
    if (!note.isEmpty()) {
        painter.setFont(noteFont);
        painter.setPen(kit::colour(theme.colors.muted));
        painter.drawText(QRectF(left, top + titleMetrics.height(), room, noteMetrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         noteMetrics.elidedText(note, Qt::ElideRight, static_cast<int>(room)));
    }
}

void CheckRow::paintEvent(QPaintEvent *) {
    auto *box = findChild<Checkbox *>(QStringLiteral("tick"));
    // The box is placed before the texts are painted, because its x is their right limit below.
    box->setGeometry(tickRect(rect(), box->sizeHint()));
    QPainter painter(this);
    paintTexts(painter, ThemeManager::of(this), rect(), _avatar->sizeHint().width(), box->x(), _title, _note);
}

} // namespace tazu
