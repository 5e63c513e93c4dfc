/*
 * Shows an upload as a bar, which is a child widget, above a label this widget paints itself.
 * setProgress() feeds both from one UploadProgress. _linesFor() breaks the label for a given
 * width, and both the height calculation and the painting take their lines from it, so the space
 * asked for agrees with the text drawn.
 */
#include "app/ui/widgets/bubble/upload_progress_view.h"

#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/linear_progress.h"
#include "app/ui/kit/theme_manager.h"

#include <QPainter>
#include <QTextLayout>

namespace tazu {

namespace {

constexpr int kPaddingH = 4;
constexpr int kPaddingV = 5;
constexpr int kBarHeight = 3;
constexpr int kBandGap = 4;
constexpr int kTextPx = 12;
constexpr int kMaxLines = 2;

QFont labelFont() {
    return kit::font(kTextPx);
}

} // namespace

UploadProgressView::UploadProgressView(UploadProgress progress, QWidget *parent)
    : QWidget(parent), _bar(new LinearProgress(this)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setProgress(progress);
}

void UploadProgressView::setProgress(UploadProgress progress) {
    _progress = progress;
    _bar->setValue(progress.phase == UploadPhase::confirming ? std::nullopt : std::optional(progress.fraction()));
    // A new label may break into a different number of lines, so the parent layout has to ask for
    // the height again; a repaint alone would keep the old one.
    updateGeometry();
    update();
}

QStringList UploadProgressView::_linesFor(int width) const {
    // Before the first layout the width can be smaller than the padding, so the text width is held
    // at 1 or more.
    const int textWidth = std::max(1, width - 2 * kPaddingH);
    const QFontMetricsF metrics(labelFont());
    const QString text = _progress.label();
    QTextLayout layout(text, labelFont());
    layout.beginLayout();
    QStringList lines;
    while (lines.size() < kMaxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(textWidth);
        if (lines.size() == kMaxLines - 1) {
            // The last allowed line takes the rest, cut with an ellipsis.
            lines.append(metrics.elidedText(text.mid(line.textStart()), Qt::ElideRight, textWidth));
            break;
        }
        // Trimming drops the space left at the break.
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

QStringList UploadProgressView::labelLines() const {
    return _linesFor(width());
}

int UploadProgressView::heightForWidth(int width) const {
    const int lines = std::max<qsizetype>(1, _linesFor(width).size());
    // Rounding up keeps fractional fonts from being clipped: with a spacing of 14.2, two lines
    // take 2 * 15, and the whole height is 5 + 3 + 4 + 30 + 5 = 47.
    const int lineHeight = static_cast<int>(std::ceil(QFontMetricsF(labelFont()).lineSpacing()));
    return kPaddingV + kBarHeight + kBandGap + lines * lineHeight + kPaddingV;
}

QSize UploadProgressView::sizeHint() const {
    // The height needs some width to break the text for; 160 stands in while the widget is
    // narrower than that.
    const int width = std::max(this->width(), 160);
    return {width, heightForWidth(width)};
}

void UploadProgressView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    _bar->setGeometry(kPaddingH, kPaddingV, std::max(0, width() - 2 * kPaddingH), kBarHeight);
}

void UploadProgressView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(labelFont());
    painter.setPen(kit::colour(ThemeManager::of(this).scheme.onSurfaceVariant));
    const QFontMetricsF metrics(labelFont());
    // drawText at a point places the baseline there, so the first line goes down by the ascent.
    double y = kPaddingV + kBarHeight + kBandGap + metrics.ascent();
    for (const QString &line : labelLines()) {
        painter.drawText(QPointF(kPaddingH, y), line);
        y += metrics.lineSpacing();
    }
}

} // namespace tazu
