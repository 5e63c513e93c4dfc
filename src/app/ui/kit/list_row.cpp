/*
 * Sizes and paints a list row: an icon, a title, an optional subtitle and an optional widget at
 * the right end. _textLeft() and _textRightAt() set the horizontal limits of the text, and both
 * the wrapping measurement and the painting go through them, so a wrapped subtitle is drawn in the
 * width it was measured for. Setters that can change the room needed call updateGeometry() so that
 * the layout asks again, while the others only repaint. The trailing widget is a real child placed
 * by hand; the rest is painted.
 */
#include "app/ui/kit/list_row.h"

#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/theme_manager.h"

#include <QPainter>
#include <QPainterPath>

namespace tazu {

namespace {

constexpr int kTrailingGap = 16;
constexpr int kLineGap = 2;

} // namespace

ListRow::ListRow(Icon icon, const QString &title, const QString &subtitle, QWidget *parent)
    : Pressable(parent), _icon(std::move(icon)), _subtitle(subtitle) {
    setText(title);
    // The row stretches to the width it is offered but holds the height of sizeHint(), until
    // setSubtitleWraps() loosens that.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ListRow::setSubtitle(const QString &subtitle) {
    _subtitle = subtitle;
    // Going between an empty and a filled subtitle switches sizeHint() between the one-line and
    // the two-line height.
    updateGeometry();
    update();
}

// A repaint is enough when one icon replaces another, because _textLeft() depends only on whether
// there is an icon.
void ListRow::setIcon(Icon icon) {
    _icon = std::move(icon);
    update();
}

// The row owns the widget: the earlier one is deleted before the new one moves in, and null just
// leaves the right end empty.
void ListRow::setTrailing(QWidget *widget) {
    delete _trailing;
    _trailing = widget;
    if (_trailing) {
        _trailing->setParent(this);
        // setParent() hides a widget, so it has to be shown again.
        _trailing->show();
        _placeTrailing();
    }
    updateGeometry();
}

double ListRow::_textLeft() const {
    return _icon.isNull() ? kit::kRowPaddingH : kit::kRowPaddingH + kit::kRowIconPx + kit::kRowIconGap;
}

double ListRow::_textRight() const {
    return _textRightAt(width());
}

// Takes the width as an argument because heightForWidth() asks about widths the row does not have
// yet. A trailing widget 40 px wide moves the limit left by 56: its own width and the 16 px gap.
double ListRow::_textRightAt(int width) const {
    const double right = width - kit::kRowPaddingH;
    return _trailing ? right - _trailing->sizeHint().width() - kTrailingGap : right;
}

void ListRow::setSubtitleWraps(bool on) {
    _wraps = on;
    // The height follows the width, so it may grow past the one-line row.
    QSizePolicy policy = sizePolicy();
    // Minimum makes the hinted height a floor that the layout may exceed; Fixed would cut off the
    // extra lines.
    policy.setVerticalPolicy(on ? QSizePolicy::Minimum : QSizePolicy::Fixed);
    policy.setHeightForWidth(on);
    setSizePolicy(policy);
    updateGeometry();
    update();
}

int ListRow::_wrappedHeight(int width) const {
    // In a narrow row the icon and the trailing widget can leave no room at all, so the width is
    // held to at least 1.
    const int available = std::max(1, static_cast<int>(_textRightAt(width) - _textLeft()));
    // The very tall box puts no practical limit on the height, so only the width decides where
    // lines break.
    return QFontMetrics(kit::font(kit::kRowSubtitlePx))
        .boundingRect(QRect(0, 0, available, 1 << 20), Qt::TextWordWrap, _subtitle)
        .height();
}

int ListRow::heightForWidth(int width) const {
    const int oneLine = QFontMetrics(kit::font(kit::kRowSubtitlePx)).height();
    // kRowTwoLines already has room for one subtitle line, so only the lines beyond it are added.
    // With 16 px lines, a subtitle wrapped to 48 px makes the row 32 px higher than kRowTwoLines.
    return std::max(sizeHint().height(), kit::kRowTwoLines + _wrappedHeight(width) - oneLine);
}

QSize ListRow::sizeHint() const {
    const int title = QFontMetrics(kit::font(kit::kRowTitlePx)).horizontalAdvance(text());
    // A wrapping subtitle asks for no width of its own.
    const int subtitle = _wraps ? 0 : QFontMetrics(kit::font(kit::kRowSubtitlePx)).horizontalAdvance(_subtitle);
    int width = static_cast<int>(_textLeft()) + std::max(title, subtitle) + kit::kRowPaddingH;
    int height = _subtitle.isEmpty() ? kit::kRowOneLine : kit::kRowTwoLines;
    if (_trailing) {
        width += _trailing->sizeHint().width() + kTrailingGap;
        // A tall trailing widget raises the row so that it keeps its padding above and below.
        height = std::max(height, _trailing->sizeHint().height() + 2 * kit::kRowPaddingV);
    }
    return {width, height};
}

// Leaves out the text widths, so a layout may squeeze the row and the title is elided rather than
// forcing the page wider.
QSize ListRow::minimumSizeHint() const {
    return {static_cast<int>(_textLeft()) + kit::kRowPaddingH, sizeHint().height()};
}

void ListRow::resizeEvent(QResizeEvent *event) {
    Pressable::resizeEvent(event);
    _placeTrailing();
}

void ListRow::setDanger(bool on) {
    _danger = on;
    update();
}

void ListRow::_placeTrailing() {
    if (!_trailing) {
        return;
    }
    const QSize size = _trailing->sizeHint();
    // Depends on both the width and the height of the row, which is why resizeEvent() calls this
    // again.
    _trailing->setGeometry(width() - kit::kRowPaddingH - size.width(), (height() - size.height()) / 2, size.width(),
                           size.height());
}

void ListRow::paintEvent(QPaintEvent *) {
    const AppTheme &theme = ThemeManager::of(this);
    const double opacity = isEnabled() ? 1 : kit::kDisabledOpacity;
    QPainter painter(this);
    QPainterPath shape;
    shape.addRect(QRectF(rect()));
    // A checked row is filled only when it has no trailing widget.
    if (isCheckable() && isChecked() && !_trailing) {
        painter.fillPath(shape, kit::colour(theme.scheme.secondaryContainer));
    }
    ink().paint(painter, shape, kit::colour(theme.scheme.onSurface));

    if (!_icon.isNull()) {
        _icon.paint(painter,
                    QRectF(kit::kRowPaddingH, (height() - kit::kRowIconPx) / 2.0, kit::kRowIconPx, kit::kRowIconPx),
                    kit::colour(_danger ? theme.scheme.error : theme.colors.muted, opacity));
    }
    const QFont titleFont = kit::font(kit::kRowTitlePx);
    const QFont subtitleFont = kit::font(kit::kRowSubtitlePx);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics subtitleMetrics(subtitleFont);
    const double left = _textLeft();
    const int available = static_cast<int>(_textRight() - left);
    double top = (height() - titleMetrics.height()) / 2.0;
    const int subtitleHeight = _wraps ? _wrappedHeight(width()) : subtitleMetrics.height();
    if (!_subtitle.isEmpty()) {
        // Title, gap and subtitle are centred as one block. In a row 72 high with a 20 px title
        // and a 16 px subtitle, top is (72 - 20 - 2 - 16) / 2 = 17, and the subtitle starts at 39.
        top = (height() - titleMetrics.height() - kLineGap - subtitleHeight) / 2.0;
    }
    painter.setFont(titleFont);
    painter.setPen(kit::colour(_danger ? theme.scheme.error : theme.scheme.onSurface, opacity));
    painter.drawText(QRectF(left, top, available, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(text(), Qt::ElideRight, available));
    if (!_subtitle.isEmpty()) {
        painter.setFont(subtitleFont);
        painter.setPen(kit::colour(theme.scheme.onSurfaceVariant, opacity));
        const QRectF box(left, top + titleMetrics.height() + kLineGap, available, subtitleHeight);
        if (_wraps) {
            painter.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, _subtitle);
        } else {
            painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter,
                             subtitleMetrics.elidedText(_subtitle, Qt::ElideRight, available));
        }
    }
    // Painted last so that the fill, the ink and the text do not cover it.
    paintFocus(painter, shape);
}

} // namespace tazu
