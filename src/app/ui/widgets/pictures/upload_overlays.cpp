/*
 * Paints two overlays that report upload progress, one cut to a given shape and one as a band
 * along the bottom. Both pass the raw number through the same helpers: known() tells an unknown
 * progress from a real one, and percentOf() words the real one. Each constructor builds its
 * children and ends in setProgress(), which also takes later values, so text and indicator stay in
 * step.
 */
#include "app/ui/widgets/pictures/upload_overlays.h"

#include "app/ui/kit/linear_progress.h"
#include "app/ui/kit/spinner.h"
#include "app/ui/widgets/pictures/light_text.h"

#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <optional>

namespace tazu {

namespace {

const QString kPreparing = QStringLiteral("Готовлю фон…");

constexpr int kRingPx = 32;
constexpr int kPercentPx = 12;
constexpr int kCoverTextPx = 13;
constexpr int kBarHeight = 4;
constexpr int kRingGap = 4;
constexpr int kCoverPadding = 16;
constexpr int kCoverGap = 8;
constexpr double kVeil = 0.6;
constexpr int kTrackAlpha = 0x44;

// A negative value becomes none and a value past the end is held at 1: -1 gives none, 0 gives 0,
// 1.3 gives 1.
std::optional<double> known(double progress) {
    return progress < 0 ? std::nullopt : std::optional<double>(std::clamp(progress, 0.0, 1.0));
}

QColor veil() {
    return QColor(0, 0, 0, qRound(255 * kVeil));
}

} // namespace

// Rounds to the nearest whole, so 0.456 reads 46% and 0.996 already reads 100%.
QString percentOf(double progress) {
    return QString::number(std::lround(std::clamp(progress, 0.0, 1.0) * 100)) + QLatin1Char('%');
}

AvatarUploadScrim::AvatarUploadScrim(double progress, QPainterPath shape, QWidget *parent)
    : QWidget(parent), _progress(progress), _shape(std::move(shape)), _ring(new Spinner(kRingPx, this)),
      _percent(new LightLabel({}, kPercentPx, QFont::DemiBold, 1, this)) {
    setObjectName(QStringLiteral("avatarUploadScrim"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    _ring->setColour(Qt::white);
    setProgress(progress);
}

void AvatarUploadScrim::setProgress(double progress) {
    _progress = progress;
    _ring->setValue(known(progress));
    _percent->setText(percentText());
    _percent->setVisible(known(progress).has_value());
    // Showing or hiding the percentage moves the ring without a change of size, so the layout is
    // run by hand; the handler ignores its event, so null will do.
    resizeEvent(nullptr);
    update();
}

QString AvatarUploadScrim::percentText() const {
    return known(_progress) ? percentOf(_progress) : QString();
}

void AvatarUploadScrim::resizeEvent(QResizeEvent *) {
    // isVisibleTo() holds even before the scrim itself is shown. At height 100 the ring alone
    // starts at 34; with a label 16 px high it starts at 24 and the label at 60.
    const int textHeight = _percent->isVisibleTo(this) ? _percent->sizeHint().height() + kRingGap : 0;
    const int top = (height() - kRingPx - textHeight) / 2;
    _ring->move((width() - kRingPx) / 2, top);
    _percent->setGeometry(0, top + kRingPx + kRingGap, width(), _percent->sizeHint().height());
}

void AvatarUploadScrim::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(_shape, veil());
}

CoverUploadProgress::CoverUploadProgress(double progress, QWidget *parent)
    : QWidget(parent), _progress(progress), _label(new LightLabel({}, kCoverTextPx, QFont::DemiBold)),
      _bar(new LinearProgress) {
    setObjectName(QStringLiteral("coverUploadProgress"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    _bar->setFixedHeight(kBarHeight);
    _bar->setColours(Qt::white, QColor(255, 255, 255, kTrackAlpha));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kCoverPadding, 0, kCoverPadding, kCoverPadding);
    column->setSpacing(kCoverGap);
    // The stretch takes the spare height and pushes text and bar to the bottom, where the fade is
    // darkest.
    column->addStretch();
    // At the start of the line: the avatar may stand over the band's middle.
    column->addWidget(_label, 0, Qt::AlignLeft);
    column->addWidget(_bar);
    setProgress(progress);
}

void CoverUploadProgress::setProgress(double progress) {
    _progress = progress;
    _label->setText(text());
    _bar->setValue(known(progress));
    update();
}

QString CoverUploadProgress::text() const {
    return known(_progress) ? percentOf(_progress) : kPreparing;
}

void CoverUploadProgress::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    QLinearGradient fade(0, 0, 0, height());
    fade.setColorAt(0, Qt::transparent);
    fade.setColorAt(1, veil());
    painter.fillRect(rect(), fade);
}

} // namespace tazu
