/*
 * Judges what a widget shows in two ways. Texts are caught by rendering the widget onto a paint
 * device whose engine draws nothing and keeps each text item. Pictures are judged by their pixels:
 * the commonest colour of a box, blending and contrast, and a count of pixels that differ from a
 * committed file. TAZU_WRITE_SCREENS makes the check write that file first, and keeps committed
 * pixels from being pasted into the new picture.
 */
#include "ui/support/screen_checks.h"

#include "app/look/argb.h"
#include "app/ui/kit/snack_bar_host.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPointer>
#include <QTextItem>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace tazu::test {

namespace {

// A paint engine that draws nothing and notes every text with where it lands.
class TextRecorder final : public QPaintEngine {
public:
    // Claiming all features keeps QPainter from emulating any, which could turn a text into paths
    // or pixmaps that are dropped here.
    TextRecorder() : QPaintEngine(AllFeatures) {}

    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    // QPainter reports only what changed, so transform and pen are kept for the texts that follow.
    void updateState(const QPaintEngineState &state) override {
        if (state.state() & DirtyTransform) {
            _transform = state.transform();
        }
        if (state.state() & DirtyPen) {
            _pen = state.pen();
        }
    }
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
    void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
    void drawPath(const QPainterPath &) override {}
    void drawTextItem(const QPointF &p, const QTextItem &item) override {
        // The point lies on the baseline, so the box starts one ascent above it: at y 20 with
        // ascent 12 and descent 3 it covers 8 to 23. The transform then takes it from the
        // painter's coordinates to the device's.
        const QRectF logical(p.x(), p.y() - item.ascent(), item.width(), item.ascent() + item.descent());
        texts.append({item.text(), _transform.mapRect(logical), systemClip().boundingRect(), _pen.color(),
                      item.font()});
    }
    [[nodiscard]] Type type() const override { return User; }

    QList<DrawnText> texts;

private:
    QTransform _transform;
    QPen _pen;
};

// Has the widget's size, 96 dpi and a pixel ratio of 1, so recorded boxes come out in the widget's
// own logical pixels.
class RecordingDevice final : public QPaintDevice {
public:
    explicit RecordingDevice(QSize size) : _size(size) {}
    [[nodiscard]] QPaintEngine *paintEngine() const override { return &engine; }

    // Mutable because paintEngine() is const but must hand out an engine that can be written to.
    mutable TextRecorder engine;

protected:
    [[nodiscard]] int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmWidth:
            return _size.width();
        case PdmHeight:
            return _size.height();
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        // Qt divides this metric by the same scale, which gives a ratio of 1; a plain 1 here would
        // come out close to zero.
        case PdmDevicePixelRatioScaled:
            return static_cast<int>(devicePixelRatioFScale());
        default:
            return QPaintDevice::metric(metric);
        }
    }

private:
    QSize _size;
};

} // namespace

QList<DrawnText> recordTexts(QWidget &widget) {
    RecordingDevice device(widget.size());
    widget.render(&device);
    return device.engine.texts;
}

// The order of the colours does not matter, as the lighter one is always on top of the fraction.
// Luminances 1 and 0 give 1.05 / 0.05 = 21, equal ones give 1.
double contrast(QRgb a, QRgb b) {
    const double la = argb::luminance(a);
    const double lb = argb::luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Alpha is forced to opaque, so pixels that differ only in alpha count as one colour. The box is
// cut to the picture, and one that misses it gives 0. In a tie the colour the hash yields first
// wins.
QRgb dominant(const QImage &image, const QRect &box) {
    QHash<QRgb, int> counts;
    const QRect inside = box.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            ++counts[image.pixel(x, y) | 0xFF000000];
        }
    }
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            best = it.key();
            most = it.value();
        }
    }
    return best;
}

// The background counts as opaque and so does the result. Black with alpha 51 (0.2) over white
// gives 255 * 0.8 = 204 in each channel.
QRgb over(const QColor &text, QRgb background) {
    const double a = text.alphaF();
    const auto mix = [a](int fg, int bg) { return static_cast<int>(std::lround(fg * a + bg * (1 - a))); };
    return qRgb(mix(text.red(), qRed(background)), mix(text.green(), qGreen(background)),
                mix(text.blue(), qBlue(background)));
}

qint64 differingPixels(const QImage &a, const QImage &b, int tolerance) {
    // Pictures of different sizes count as wholly different, with the pixel count of the larger
    // one.
    if (a.size() != b.size()) {
        return std::max(qint64(a.width()) * a.height(), qint64(b.width()) * b.height());
    }
    // Both need this 32-bit format, since the loop below reads their rows as QRgb.
    const QImage left = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage right = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // A difference equal to the tolerance still passes, and one channel beyond it is enough to
    // count the pixel.
    const auto apart = [tolerance](QRgb l, QRgb r) {
        return std::abs(qRed(l) - qRed(r)) > tolerance || std::abs(qGreen(l) - qGreen(r)) > tolerance ||
               std::abs(qBlue(l) - qBlue(r)) > tolerance || std::abs(qAlpha(l) - qAlpha(r)) > tolerance;
    };
    qint64 differing = 0;
    for (int y = 0; y < left.height(); ++y) {
        const auto *l = reinterpret_cast<const QRgb *>(left.constScanLine(y));
        const auto *r = reinterpret_cast<const QRgb *>(right.constScanLine(y));
        for (int x = 0; x < left.width(); ++x) {
            differing += apart(l[x], r[x]);
        }
    }
    return differing;
}

void sendLeave(QWidget &root, const std::function<bool(QWidget &)> &which) {
    const QList<QWidget *> found = root.findChildren<QWidget *>();
    // The guarded pointers are made before the first event goes out, so a widget deleted by an
    // earlier Leave reads as null. The root itself is not in the list.
    const QList<QPointer<QWidget>> widgets(found.begin(), found.end());
    for (const QPointer<QWidget> &widget : widgets) {
        if (widget && which(*widget)) {
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(widget, &leave);
        }
    }
}

QImage withCommittedArea(QImage now, const QRect &area, const QString &path) {
    const QImage committed(path);
    // A missing file loads as a null picture of size 0 by 0, so the sizes differ and the new
    // picture goes back unchanged.
    if (qEnvironmentVariableIsSet("TAZU_WRITE_SCREENS") || committed.size() != now.size()) {
        return now;
    }
    QPainter painter(&now);
    painter.drawImage(area, committed, area);
    painter.end();
    return now;
}

void checkScreen(const QImage &now, const QString &path) {
    // After writing, the check goes on and reads the file back, so a picture that does not survive
    // saving still fails.
    if (qEnvironmentVariableIsSet("TAZU_WRITE_SCREENS")) {
        ASSERT_TRUE(now.save(path)) << path.toStdString();
    }
    QImage committed;
    ASSERT_TRUE(committed.load(path)) << path.toStdString();
    ASSERT_EQ(committed.size(), now.size());
    // A picture of 400 by 300 has 120000 pixels: 239 differing ones pass, 240 fail.
    if (differingPixels(committed, now) >= now.width() * now.height() / 500) {
        // Kept beside the test's temporary files, to see what differs.
        const QString kept = QDir::temp().filePath(QStringLiteral("tazu-screen-") + QFileInfo(path).fileName());
        ADD_FAILURE() << "differs from " << path.toStdString() << " (now in " << kept.toStdString()
                      << "); write them again with TAZU_WRITE_SCREENS=1 under Xvfb";
        (void)now.save(kept);
    }
}

// The bar is rendered again for the recorder, so its texts come in the order they are drawn.
QString snackText(QWidget &place) {
    QWidget *bar = SnackBarHost::of(place).current();
    QStringList texts;
    if (bar) {
        for (const DrawnText &t : recordTexts(*bar)) {
            texts.append(t.text);
        }
    }
    return texts.join(QLatin1Char(' '));
}

} // namespace tazu::test
