#include "app/ui/kit/search_field.h"

#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/icon_button.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/theme_manager.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

namespace tazu {

namespace {

constexpr int kGlyphPx = 20;
constexpr int kStartPad = 12;
constexpr int kGlyphGap = 8;
constexpr int kTextPx = 15;
constexpr double kHintOpacity = 0.72;

} // namespace

SearchField::SearchField(const QString &hint, int height, QWidget *parent)
    : QWidget(parent), _input(new QLineEdit(this)),
      _clear(new IconButton(Glyphs::close(), QStringLiteral("Очистить"), this)) {
    setFixedHeight(height);
    setCursor(Qt::IBeamCursor);
    _input->setFrame(false);
    _input->setFont(kit::font(kTextPx));
    _input->setPlaceholderText(hint);
    // The pill is painted here; the input stays clear over it.
    QPalette palette = _input->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    _input->setPalette(palette);
    _clear->hide();

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(kStartPad + kGlyphPx + kGlyphGap, 0, 2, 0);
    row->setSpacing(0);
    row->addWidget(_input, 1);
    row->addWidget(_clear, 0, Qt::AlignVCenter);

    connect(_input, &QLineEdit::textChanged, this,
            [this](const QString &text) { _clear->setVisible(!text.isEmpty()); });
    connect(_clear, &IconButton::clicked, this, &SearchField::clearRequested);
}

void SearchField::paintEvent(QPaintEvent *) {
    const AppTheme &theme = ThemeManager::of(this);
    // Qt's own hint colour, and the muted one, are too faint on the pill to
    // read; the theme is read at paint time, like every kit widget, so a
    // theme change reaches it too.
    const QColor hint = kit::colour(theme.scheme.onSurface, kHintOpacity);
    if (QPalette palette = _input->palette(); palette.color(QPalette::PlaceholderText) != hint) {
        palette.setColor(QPalette::PlaceholderText, hint);
        _input->setPalette(palette);
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath pill;
    const double radius = height() / 2.0;
    pill.addRoundedRect(rect(), radius, radius);
    painter.fillPath(pill, kit::colour(theme.scheme.surfaceContainerHigh));
    const QRectF glyph(kStartPad, (height() - kGlyphPx) / 2.0, kGlyphPx, kGlyphPx);
    Glyphs::search().paint(painter, glyph, kit::colour(theme.scheme.onSurfaceVariant));
}

void SearchField::mousePressEvent(QMouseEvent *) {
    _input->setFocus();
}

} // namespace tazu
