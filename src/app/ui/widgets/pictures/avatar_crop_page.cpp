/*
 * Lets the user pan and zoom a picture under a fixed circle and turns the visible square into a
 * JPEG. The page decodes the bytes in the background, hands the image to the viewport and only
 * then enables the done button. Finishing reads the crop from the viewport, encodes from the
 * original bytes, completes the answer and emits leaving(). The viewport keeps a base scale that
 * fits the picture to the square and, apart from it, a transform for the user's zoom and pan.
 */
#include "app/ui/widgets/pictures/avatar_crop_page.h"

#include "app/media/image_tools.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/kit_texts.h"
#include "app/ui/kit/spinner.h"
#include "app/ui/widgets/pictures/light_text.h"
#include "app/ui/widgets/pictures/square_jpeg.h"
#include "app/ui/widgets/viewer_bar.h"
#include "util/detached.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace tazu {

namespace {

const QString kCropTitle = QStringLiteral("Фото профиля");
const QString kDone = QStringLiteral("Готово");
const QString kHint = QStringLiteral("Подвиньте и приблизьте — в круге то, что увидят другие");
const QString kUnopened = QStringLiteral("Картинка не открылась: ");
const QString kCropFailed = QStringLiteral("Не получилось: ");

constexpr int kCropBarHeight = 56;
constexpr int kCropBarPadding = 8;
constexpr int kTitlePx = 18;
constexpr int kDonePx = 16;
constexpr int kHintPx = 14;
constexpr double kHintOpacity = 0.7;
constexpr int kErrorPx = 15;
constexpr int kMargin = 48;
constexpr int kMaxSide = 520;
constexpr int kHintGap = 16;
constexpr double kRefit = 0.5;
constexpr double kShade = 0.55;
constexpr double kRingWidth = 1.5;
constexpr double kRingOpacity = 0.7;
// A wheel notch zooms by this much.
constexpr double kWheelStep = 1.15;

// Length of the transformed unit x vector; panning does not affect it.
double zoomOf(const QTransform &transform) {
    return std::hypot(transform.m11(), transform.m12());
}

} // namespace

// --- CropViewport ---

CropViewport::CropViewport(QWidget *parent) : QWidget(parent) {
    setCursor(Qt::OpenHandCursor);
    setFixedSize(qRound(_side), qRound(_side));
}

void CropViewport::setImage(QImage image) {
    _image = std::move(image);
    _fit();
}

void CropViewport::setSide(double side) {
    // Refitting throws away the user's zoom and pan, so a change under half a pixel is ignored
    // once a picture has been fitted.
    if (_laidOut && std::abs(side - _side) < kRefit) {
        return;
    }
    _side = side;
    setFixedSize(qRound(side), qRound(side));
    _fit();
}

// Starts over at zoom 1. A 1200 by 800 picture in a side of 400 gets scale 0.5, is laid out as 600
// by 400 and shifted left by 100.
void CropViewport::_fit() {
    if (_image.isNull()) {
        return;
    }
    _laidOut = true;
    _scale = _side / std::min(_image.width(), _image.height());
    // Centred: the shorter side fills the square.
    _transform = QTransform::fromTranslate(-(_image.width() * _scale - _side) / 2,
                                           -(_image.height() * _scale - _side) / 2);
    update();
}

QRectF CropViewport::visibleCrop() const {
    // Undoes the transform, then the base scale, to reach picture pixels. In the 1200 by 800
    // example the corners map to (200, 0) and (1000, 800), an 800-pixel square. The intersection
    // trims rounding past the picture's edge.
    const QTransform inverse = _transform.inverted();
    const QPointF topLeft = inverse.map(QPointF(0, 0)) / _scale;
    const QPointF bottomRight = inverse.map(QPointF(_side, _side)) / _scale;
    return QRectF(topLeft, bottomRight).normalized() & QRectF(_image.rect());
}

void CropViewport::_clamp() {
    // The picture never leaves the square: each edge stays outside it.
    const QRectF laid(0, 0, _image.width() * _scale, _image.height() * _scale);
    const QRectF shown = _transform.mapRect(laid);
    double dx = 0;
    double dy = 0;
    if (shown.left() > 0) {
        dx = -shown.left();
    } else if (shown.right() < _side) {
        dx = _side - shown.right();
    }
    if (shown.top() > 0) {
        dy = -shown.top();
    } else if (shown.bottom() < _side) {
        dy = _side - shown.bottom();
    }
    // Applied after the existing transform, so the shift is in widget pixels whatever the zoom. A
    // left edge at 30 gives dx = -30.
    _transform *= QTransform::fromTranslate(dx, dy);
}

void CropViewport::wheelEvent(QWheelEvent *event) {
    if (_image.isNull()) {
        return;
    }
    // Qt reports 120 units for one notch of an ordinary wheel; finer devices give fractions.
    const double notches = event->angleDelta().y() / 120.0;
    const double zoom = zoomOf(_transform);
    // Exponential, so a notch back undoes a notch forward: two notches give 1.15 * 1.15 = 1.3225.
    const double wanted = std::clamp(zoom * std::pow(kWheelStep, notches), kMinZoom, kMaxZoom);
    const QPointF at = event->position();
    // Taken after clamping: at a zoom limit the factor is 1 and the picture stays put.
    const double factor = wanted / zoom;
    // Zoomed about the pointer.
    _transform *= QTransform::fromTranslate(-at.x(), -at.y()) * QTransform::fromScale(factor, factor) *
                  QTransform::fromTranslate(at.x(), at.y());
    _clamp();
    update();
    event->accept();
}

void CropViewport::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) {
        _dragFrom = event->position();
        setCursor(Qt::ClosedHandCursor);
    }
}

void CropViewport::mouseMoveEvent(QMouseEvent *event) {
    if (!_dragFrom || _image.isNull()) {
        return;
    }
    const QPointF delta = event->position() - *_dragFrom;
    // The start moves with each event, so every delta is one step and not the whole drag. Movement
    // swallowed by the clamp is not saved up.
    _dragFrom = event->position();
    _transform *= QTransform::fromTranslate(delta.x(), delta.y());
    _clamp();
    update();
}

void CropViewport::mouseReleaseEvent(QMouseEvent *) {
    _dragFrom.reset();
    setCursor(Qt::OpenHandCursor);
}

void CropViewport::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.fillRect(rect(), Qt::black);
    if (_image.isNull()) {
        return;
    }
    painter.save();
    // Combined with the painter's own transform instead of replacing it.
    painter.setTransform(_transform, true);
    painter.drawImage(QRectF(0, 0, _image.width() * _scale, _image.height() * _scale), _image);
    // Back to widget coordinates, so shade and ring stay fixed while the picture moves.
    painter.restore();
    // The inset leaves room for the outer half of the ring's 1.5-pixel line.
    const QRectF circle = QRectF(0, 0, _side, _side).adjusted(1, 1, -1, -1);
    QPainterPath outside;
    outside.addRect(rect());
    QPainterPath hole;
    hole.addEllipse(circle);
    painter.fillPath(outside.subtracted(hole), QColor(0, 0, 0, qRound(255 * kShade)));
    QColor ring(Qt::white);
    ring.setAlphaF(static_cast<float>(kRingOpacity));
    painter.setPen(QPen(ring, kRingWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(circle);
}

// --- AvatarCropPage ---

AvatarCropPage::AvatarCropPage(QByteArray bytes, QWidget *parent)
    : QWidget(parent), _bytes(bytes), _stage(new QWidget), _viewport(new CropViewport(_stage)),
      _spinner(new Spinner(28, _stage)), _error(new LightLabel({}, kErrorPx, QFont::Normal, 1, _stage)),
      _done(new LightTextButton(kDone, kDonePx)) {
    setObjectName(QStringLiteral("avatarCropPage"));
    auto *bar = new QWidget;
    bar->setFixedHeight(kCropBarHeight);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(kCropBarPadding, 0, kCropBarPadding, 0);
    auto *back = new ViewerButton(Glyphs::back(), QString::fromUtf8(kit::kBackText));
    barRow->addWidget(back);
    barRow->addSpacing(kCropBarPadding);
    barRow->addWidget(new LightLabel(kCropTitle, kTitlePx, QFont::Medium));
    barRow->addStretch();
    barRow->addWidget(_done);
    // Stays off until there is a decoded picture to crop.
    _done->setEnabled(false);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(bar);
    column->addWidget(_stage, 1);

    auto *stageColumn = new QVBoxLayout(_stage);
    stageColumn->setContentsMargins(0, 0, 0, 0);
    stageColumn->setSpacing(kHintGap);
    stageColumn->addStretch();
    stageColumn->addWidget(_viewport, 0, Qt::AlignHCenter);
    auto *hint = new LightLabel(kHint, kHintPx, QFont::Normal, kHintOpacity);
    hint->setWordWrap(true);
    stageColumn->addWidget(hint);
    stageColumn->addStretch();
    _viewport->hide();
    _error->setWordWrap(true);
    _error->hide();

    connect(back, &ViewerButton::clicked, this, &AvatarCropPage::leaving);
    connect(_done, &LightTextButton::clicked, this, [this] { startDetached(_finish(), QStringLiteral("аватарка")); });
    // The bytes may be moved away here because _bytes already holds its own copy for _finish().
    startDetached(_decode(std::move(bytes)), QStringLiteral("аватарка"));
}

AvatarCropPage::~AvatarCropPage() {
    // Leaving without a picture still answers, so whoever awaits the answer is not left waiting.
    _answer.complete(std::nullopt);
}

QString AvatarCropPage::errorText() const {
    return _error->isVisible() ? _error->text() : QString();
}

QCoro::Task<void> AvatarCropPage::_decode(QByteArray bytes) {
    // The page may be destroyed during the await; no member may be touched after it until this
    // pointer has been checked.
    QPointer<AvatarCropPage> self(this);
    QImage image;
    QString failure;
    try {
        image = co_await ImageTools::decodeOwn(std::move(bytes));
    } catch (const std::exception &error) {
        // Only noted here, so that the check for a living page comes before the error is shown.
        failure = QString::fromUtf8(error.what());
    }
    if (!self) {
        co_return;
    }
    _spinner->hide();
    if (!failure.isEmpty()) {
        _showError(kUnopened + failure);
        co_return;
    }
    _viewport->setImage(std::move(image));
    _viewport->show();
    _decoded = true;
    _done->setEnabled(!_busy);
    // The viewport gets its side now, as no resize need follow the decoding.
    _layoutSide();
}

QCoro::Task<void> AvatarCropPage::_finish() {
    // Guards against a second run while one is encoding, besides the disabled button.
    if (_busy || !_decoded) {
        co_return;
    }
    QPointer<AvatarCropPage> self(this);
    _busy = true;
    _done->setEnabled(false);
    // Taken before the await, so dragging during the encoding does not change the result.
    const QRectF crop = _viewport->visibleCrop();
    std::optional<QByteArray> result;
    QString failure;
    try {
        result = co_await squareJpeg(_bytes, crop, kResultSide);
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!self) {
        co_return;
    }
    _busy = false;
    _done->setEnabled(true);
    if (!result) {
        _showError(kCropFailed + failure);
        co_return;
    }
    // The answer comes before the signal: a receiver of leaving() may destroy the page, whose
    // destructor answers with none.
    _answer.complete(std::move(result));
    emit leaving();
}

void AvatarCropPage::_showError(const QString &text) {
    _viewport->hide();
    _error->setText(text);
    _error->show();
    _error->setGeometry(_stage->rect().adjusted(kMargin / 2, 0, -kMargin / 2, 0));
}

void AvatarCropPage::_layoutSide() {
    // A stage of 800 by 600 leaves 600 - 48 = 552, capped to 520; one of 400 by 700 gives 352.
    const double side = std::min<double>(std::min(_stage->width(), _stage->height()) - kMargin, kMaxSide);
    // A stage not yet laid out, or smaller than the margin, keeps the previous side.
    if (side > 0) {
        _viewport->setSide(side);
    }
    // Spinner and error text are in no layout, so they are placed by hand on each resize.
    _spinner->move((_stage->width() - _spinner->width()) / 2, (_stage->height() - _spinner->height()) / 2);
    _error->setGeometry(_stage->rect().adjusted(kMargin / 2, 0, -kMargin / 2, 0));
}

void AvatarCropPage::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // Forces the layout to run now; otherwise the stage could still have its old size when it is
    // measured.
    layout()->activate();
    _layoutSide();
}

void AvatarCropPage::paintEvent(QPaintEvent *) {
    QPainter(this).fillRect(rect(), Qt::black);
}

} // namespace tazu
