/*
 * Draws the black bar of the media viewers and its round white buttons. ViewerBar lays out a back
 * button, a stretch and an inner row that addAction fills, so actions gather at the right in the
 * order they are added. A click on the back button is passed on as backRequested; the bar itself
 * closes nothing.
 */
#include "app/ui/widgets/viewer_bar.h"

#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/ink.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/kit_texts.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace tazu {

namespace {

constexpr int kEdge = 40;
constexpr int kViewerIconPx = 24;
constexpr int kViewerBarHeight = 56;
constexpr int kViewerBarPadding = 8;

} // namespace

ViewerButton::ViewerButton(Icon icon, const QString &tooltip, QWidget *parent)
    : Pressable(parent), _icon(std::move(icon)) {
    setToolTip(tooltip);
    // The button shows no text, so the tooltip also serves as its name for screen readers.
    setAccessibleName(tooltip);
    setFixedSize(kEdge, kEdge);
}

void ViewerButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    QPainterPath shape;
    shape.addEllipse(QRectF(rect()));
    ink().paint(painter, shape, Qt::white);
    // Centres the icon: (40 - 24) / 2 leaves 8 pixels on each side.
    const double inset = (kEdge - kViewerIconPx) / 2.0;
    _icon.paint(painter, QRectF(inset, inset, kViewerIconPx, kViewerIconPx), Qt::white);
    paintFocus(painter, shape);
}

ViewerBar::ViewerBar(QWidget *parent)
    : QWidget(parent), _back(new ViewerButton(Glyphs::back(), QString::fromUtf8(kit::kBackText), this)),
      _actions(new QHBoxLayout) {
    setFixedHeight(kViewerBarHeight);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(kViewerBarPadding, 0, kViewerBarPadding, 0);
    row->addWidget(_back);
    row->addStretch();
    _actions->setSpacing(0);
    row->addLayout(_actions);
    connect(_back, &ViewerButton::clicked, this, &ViewerBar::backRequested);
}

// The bar owns the new button; the caller connects its click.
ViewerButton *ViewerBar::addAction(const Icon &icon, const QString &tooltip) {
    auto *button = new ViewerButton(icon, tooltip, this);
    _actions->addWidget(button);
    return button;
}

void ViewerBar::paintEvent(QPaintEvent *) {
    QPainter(this).fillRect(rect(), Qt::black);
}

} // namespace tazu
