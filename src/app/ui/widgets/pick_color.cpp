/*
 * Shows a dialog with three sliders and a live swatch, then gives the chosen colour. One shared
 * HSV value links the parts: each slider writes its component and repaints the swatch, which
 * converts the value on painting. The coroutine converts the same value once the dialog closes, so
 * the result matches the last preview.
 */
#include "app/ui/widgets/pick_color.h"

#include "app/ui/kit/dialog.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/slider.h"
#include "app/ui/kit/text_label.h"

#include <QColor>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace tazu {

namespace {

const auto kTitle = QStringLiteral("Свой цвет");
const auto kHue = QStringLiteral("Оттенок");
const auto kSaturation = QStringLiteral("Насыщенность");
const auto kBrightness = QStringLiteral("Яркость");
const auto kCancel = QStringLiteral("Отмена");
const auto kChoose = QStringLiteral("Выбрать");

constexpr int kContentWidth = 360;
constexpr int kSwatchHeight = 56;
constexpr int kSwatchRadius = 12;
constexpr int kSwatchGap = 12;
constexpr int kLabelColumn = 110;
// Position of kChoose in the button list given to the dialog.
constexpr int kChooseIndex = 1;

// The colour being made, kept as hue (degrees), saturation and value so
// that a component at its end (no saturation, no brightness) does not lose
// the others.
struct Hsv {
    // In degrees, 0 to 360; saturation and value run from 0 to 1.
    double hue = 0;
    double saturation = 0;
    double value = 0;
    int alpha = 255;

    [[nodiscard]] static Hsv of(QRgb colour) {
        float h = 0;
        float s = 0;
        float v = 0;
        // Qt gives hue as a fraction of the circle, or -1 for a grey. Pure green comes as 1/3 and
        // is kept as 120.
        QColor::fromRgba(colour).getHsvF(&h, &s, &v);
        // Greys have no hue of their own.
        return {h < 0 ? 0.0 : h * 360.0, s, v, qAlpha(colour)};
    }
    [[nodiscard]] QRgb toArgb() const {
        // The slider's end, 360, wraps to 0: the same red.
        const double h = std::fmod(hue, 360.0) / 360.0;
        QColor colour = QColor::fromHsvF(static_cast<float>(h), static_cast<float>(saturation), static_cast<float>(value));
        // No slider touches the opacity, so the initial one returns unchanged.
        colour.setAlpha(alpha);
        return colour.rgba();
    }
};

class Swatch final : public QWidget {
public:
    Swatch(std::shared_ptr<const Hsv> colour, QWidget *parent) : QWidget(parent), _colour(std::move(colour)) {
        setFixedHeight(kSwatchHeight);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), kSwatchRadius, kSwatchRadius);
        painter.fillPath(shape, QColor::fromRgba(_colour->toArgb()));
    }

private:
    std::shared_ptr<const Hsv> _colour;
};

// The slider gets its value here, before the caller connects to it, so filling in the start values
// does not write back to the colour.
Slider *addRow(QVBoxLayout *column, const QString &label, double maximum, double value) {
    auto *row = new QHBoxLayout;
    row->setSpacing(0);
    auto *text = new TextLabel(label, kit::kRowSubtitlePx);
    text->setFixedWidth(kLabelColumn);
    row->addWidget(text);
    auto *slider = new Slider(0, maximum);
    slider->setValue(value);
    slider->setAccessibleName(label);
    row->addWidget(slider, 1);
    column->addLayout(row);
    return slider;
}

} // namespace

QCoro::Task<std::optional<QRgb>> pickColor(QWidget *context, QRgb initial) {
    auto colour = std::make_shared<Hsv>(Hsv::of(initial));
    auto *dialog = new Dialog(context->window(), kTitle, {}, {kCancel, kChoose});

    auto *content = new QWidget;
    content->setFixedWidth(kContentWidth);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *swatch = new Swatch(colour, content);
    column->addWidget(swatch);
    column->addSpacing(kSwatchGap);
    // Each slider replaces its own component only.
    const auto bind = [&](Slider *slider, double Hsv::*component) {
        // The captured pointer shares ownership of the colour; the swatch as context ends the
        // connection when it is destroyed.
        QObject::connect(slider, &Slider::valueChanged, swatch, [colour, component, swatch](double value) {
            (*colour).*component = value;
            swatch->update();
        });
    };
    bind(addRow(column, kHue, 360, colour->hue), &Hsv::hue);
    bind(addRow(column, kSaturation, 1, colour->saturation), &Hsv::saturation);
    bind(addRow(column, kBrightness, 1, colour->value), &Hsv::value);
    dialog->setContent(content);

    const std::optional<int> choice = co_await dialog->open();
    // An empty choice also differs from the index, so dismissing counts as cancelling.
    if (choice != kChooseIndex) {
        co_return std::nullopt;
    }
    // Read from the shared value, not from the widgets, so it does not matter whether the dialog
    // still exists.
    co_return colour->toArgb();
}

} // namespace tazu
