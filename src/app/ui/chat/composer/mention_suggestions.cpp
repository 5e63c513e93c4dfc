/*
 * Draws the suggested users as a column of equally high rows and turns a left click on a row into
 * a `picked` signal. `setUsers` replaces the list and fits the widget's height and visibility to
 * it; painting and hit testing then both work from that list and the same row height, so the row
 * under the mouse is the row that was drawn.
 */
#include "app/ui/chat/composer/mention_suggestions.h"

#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/theme_manager.h"

#include <QMouseEvent>
#include <QPainter>

namespace tazu {

namespace {

constexpr int kPadH = 16;
constexpr int kSuggestionGap = 8;
constexpr int kTextPx = 14;

} // namespace

MentionSuggestions::MentionSuggestions(QWidget *parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    hide();
}

void MentionSuggestions::setUsers(const QList<UserPublic> &users) {
    QList<qint64> before;
    QList<qint64> after;
    for (const UserPublic &user : _users) {
        before.append(user.id);
    }
    for (const UserPublic &user : users) {
        after.append(user.id);
    }
    _users = users;
    setFixedHeight(static_cast<int>(_users.size()) * kRowHeight);
    setVisible(!_users.isEmpty());
    // The ids and their order decide whether a repaint is asked for here.
    if (before != after) {
        update();
    }
}

QRect MentionSuggestions::rowRect(int index) const {
    return {0, index * kRowHeight, width(), kRowHeight};
}

void MentionSuggestions::paintEvent(QPaintEvent *) {
    const AppTheme &theme = ThemeManager::of(this);
    QPainter painter(this);
    painter.fillRect(rect(), kit::colour(theme.scheme.surface));
    const QFont nameFont = kit::font(kTextPx);
    QFont handleFont = kit::font(kTextPx);
    handleFont.setWeight(QFont::DemiBold);
    // Names and usernames are the server's text: drawn plain, cut to the row.
    for (int i = 0; i < _users.size(); ++i) {
        const QRect row = rowRect(i).adjusted(kPadH, 0, -kPadH, 0);
        const QFontMetrics handleMetrics(handleFont);
        const QString handle = QStringLiteral("@") + _users[i].username;
        // A pixel of slack: an advance rounded down would elide a handle that fits.
        const int handleWidth = std::min(handleMetrics.horizontalAdvance(handle) + 1, row.width() / 2);
        const QFontMetrics nameMetrics(nameFont);
        // In a 360 px wide widget a row has 328 px; a handle 80 px wide takes 81 and leaves the
        // name 328 - 81 - 8 = 239. A long handle stops at half the row, 164.
        const int nameWidth = std::max(0, row.width() - handleWidth - kSuggestionGap);
        painter.setFont(nameFont);
        painter.setPen(kit::colour(theme.scheme.onSurface));
        painter.drawText(QRect(row.left(), row.top(), nameWidth, row.height()), Qt::AlignVCenter | Qt::AlignLeft,
                         nameMetrics.elidedText(_users[i].displayName, Qt::ElideRight, nameWidth));
        painter.setFont(handleFont);
        painter.setPen(kit::colour(theme.colors.link));
        // `QRect::right()` is left + width - 1, so the 1 added here makes the handle end flush
        // with the row.
        painter.drawText(QRect(row.right() - handleWidth + 1, row.top(), handleWidth, row.height()),
                         Qt::AlignVCenter | Qt::AlignLeft, handleMetrics.elidedText(handle, Qt::ElideRight, handleWidth));
    }
    painter.fillRect(QRect(0, height() - 1, width(), 1), kit::colour(theme.colors.divider));
}

void MentionSuggestions::mouseReleaseEvent(QMouseEvent *event) {
    // Division truncates towards zero, so y = 80 is row 2 but y = -5 would be row 0; the `rect()`
    // test below drops a release outside the widget.
    const int index = static_cast<int>(event->position().y()) / kRowHeight;
    if (event->button() == Qt::LeftButton && index >= 0 && index < _users.size() && rect().contains(event->pos())) {
        emit picked(_users[index]);
    }
}

} // namespace tazu
