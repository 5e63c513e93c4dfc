/*
 * Provides the colour and opacity inputs of a theme editor, with the painted circle as the shared
 * building block. The swatches and the colour row do not change their value on a click: they
 * report the pick through the callback in their fields, and the owner answers with setValue, which
 * redraws them. The callbacks are called without a check, so they must be set. Custom colours come
 * from a dialog awaited in a coroutine, during which the widget may be destroyed. The opacity row
 * differs in that its slider holds the value and the percentage is read from it.
 */
#include "app/ui/appearance/view/color_choices.h"

#include "app/look/argb.h"
#include "app/look/theme_look.h"
#include "app/ui/appearance/view/appearance_icons.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/slider.h"
#include "app/ui/kit/text_label.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/kit/wrap_layout.h"
#include "app/ui/widgets/pick_color.h"
#include "util/detached.h"

#include <QConicalGradient>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <cmath>

namespace tazu {

namespace {

constexpr int kSwatch = 40;
constexpr int kSwatchGap = 10;
constexpr int kRowCircle = 36;
constexpr int kCheck = 20;
constexpr int kLetterPx = 17;
constexpr int kIconPx = 18;
constexpr int kLabelColumn = 64;
constexpr int kPercentColumn = 40;
constexpr int kTextPx = 15;

const QString kCustom = QStringLiteral("Свой цвет");
const QString kAsUsual = QStringLiteral("Как обычно");
const QString kDialog = QStringLiteral("цвет: ");

// Red, yellow, green, cyan, blue, purple and red again, clockwise from the
// right: Qt's conical gradient runs counter-clockwise, so the stops go backwards.
QConicalGradient rainbow(QPointF centre) {
    static const QList<QRgb> hues{0xFFFF0000, 0xFFFFFF00, 0xFF00FF00, 0xFF00FFFF, 0xFF0000FF, 0xFF8000FF, 0xFFFF0000};
    QConicalGradient gradient(centre, 0);
    const auto last = static_cast<double>(hues.size() - 1);
    for (qsizetype i = 0; i < hues.size(); ++i) {
        // Of the seven hues, red lands at 1, yellow at 1 - 1/6, about 0.83, and the closing red at
        // 0. Position 0.83 is 300 degrees counter-clockwise, which is 60 degrees clockwise from
        // the right. Red at both ends hides the seam.
        gradient.setColorAt(1 - static_cast<double>(i) / last, QColor::fromRgba(hues[i]));
    }
    return gradient;
}

} // namespace

ColorCircle::ColorCircle(int size, Look look, QWidget *parent)
    : Pressable(parent), _size(size), _look(std::move(look)) {
    setFixedSize(size, size);
    setCursor(Qt::PointingHandCursor);
}

void ColorCircle::setLook(Look look) {
    _look = std::move(look);
    update();
}

// Paints from the back forwards: disc, border, content, focus mark. A look with neither a rainbow
// nor a fill gets only the border and its content.
void ColorCircle::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppTheme &theme = ThemeManager::of(this);
    // One pixel is left free on each side so that the antialiased edge is not cut off; a circle of
    // 40 gets a disc 38 wide.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath disc;
    disc.addEllipse(box);
    if (_look.rainbow) {
        painter.fillPath(disc, rainbow(box.center()));
    } else if (_look.fill) {
        painter.fillPath(disc, kit::colour(*_look.fill));
    }
    const double border = _look.on ? 2.5 : 1;
    painter.setPen(QPen(kit::colour(theme.scheme.onSurface, _look.on ? 1 : 0.12), border));
    // A pen is centred on its path, so the ellipse shrinks by half the border, 1.25 for a chosen
    // circle, to keep the stroke inside the disc.
    painter.drawEllipse(box.adjusted(border / 2, border / 2, -border / 2, -border / 2));

    // Used by the check mark alone, which has to stand out against the fill. The letter takes the
    // theme's text colour, as its circle may have no fill, and the icon is white.
    const QColor content = kit::colour(_look.fill ? argb::on(*_look.fill) : argb::kWhite);
    // Only one content is drawn: a letter wins over an icon, and the check mark appears only
    // without either.
    if (!_look.letter.isEmpty()) {
        QFont font = painter.font();
        font.setPixelSize(kLetterPx);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(kit::colour(theme.scheme.onSurface));
        painter.drawText(box, Qt::AlignCenter, _look.letter);
    } else if (!_look.icon.isNull()) {
        const QRectF glyph(box.center() - QPointF(kIconPx / 2.0, kIconPx / 2.0), QSizeF(kIconPx, kIconPx));
        _look.icon.paint(painter, glyph, kit::colour(argb::kWhite));
    } else if (_look.on && _look.checks) {
        Glyphs::check().paint(
            painter, QRectF(box.center() - QPointF(kCheck / 2.0, kCheck / 2.0), QSizeF(kCheck, kCheck)), content);
    }
    paintFocus(painter, disc);
}

Swatches::Swatches(Fields fields, QWidget *parent) : QWidget(parent), _fields(std::move(fields)) {
    // Installed before _rebuild, which adds the circles through layout().
    new WrapLayout(kSwatchGap, this);
    layout()->setContentsMargins(0, 0, 0, 0);
    _rebuild();
}

void Swatches::setValue(std::optional<QRgb> value) {
    _fields.value = value;
    _sync();
}

// Equal presets return early, which keeps the existing circles and their keyboard focus. The value
// is left alone, so one that is missing from the new presets moves to the custom circle.
void Swatches::setColors(QList<QRgb> colors) {
    if (colors == _fields.colors) {
        return;
    }
    _fields.colors = std::move(colors);
    _rebuild();
}

// Deletes the circles and creates them again in display order: automatic, presets, custom.
// Deleting a widget also takes it out of the layout, and on the first run the pointers are null
// and the list is empty.
void Swatches::_rebuild() {
    delete _auto;
    qDeleteAll(_presets);
    delete _custom;
    _auto = nullptr;
    _presets.clear();
    if (_fields.allowAuto) {
        _auto = new ColorCircle(kSwatch, {.letter = QStringLiteral("А")}, this);
        _auto->setToolTip(_fields.autoLabel);
        connect(_auto, &ColorCircle::clicked, this, [this] { _fields.onPick(std::nullopt); });
        layout()->addWidget(_auto);
    }
    for (const QRgb colour : std::as_const(_fields.colors)) {
        auto *circle = new ColorCircle(kSwatch, {.fill = colour}, this);
        // The colour is captured by value, so the handler does not depend on the list, which
        // setColors may replace.
        connect(circle, &ColorCircle::clicked, this, [this, colour] { _fields.onPick(colour); });
        layout()->addWidget(circle);
        _presets.append(circle);
    }
    _custom = new ColorCircle(kSwatch, {}, this);
    _custom->setToolTip(kCustom);
    connect(_custom, &ColorCircle::clicked, this, [this] { startDetached(_pickCustom(), kDialog); });
    layout()->addWidget(_custom);
    _sync();
}

// Relies on _presets and _fields.colors having the same length and order, so a change of colours
// has to go through _rebuild first.
void Swatches::_sync() {
    const std::optional<QRgb> value = _fields.value;
    if (_auto) {
        _auto->setLook({.on = !value, .letter = QStringLiteral("А")});
    }
    for (qsizetype i = 0; i < _presets.size(); ++i) {
        // An empty value equals no colour, so no preset is marked while the automatic choice is in
        // force.
        _presets[i]->setLook({.fill = _fields.colors[i], .on = value == _fields.colors[i]});
    }
    // With red and blue as presets, a green value fills the custom circle with green, marks it as
    // chosen and gives it the eyedropper. A blue value marks the preset and turns the custom
    // circle back into the rainbow.
    const bool custom = value && !_fields.colors.contains(*value);
    _custom->setLook(custom ? ColorCircle::Look{.fill = *value, .on = true, .icon = AppearanceIcons::eyedropper()}
                            : ColorCircle::Look{.rainbow = true});
}

QCoro::Task<void> Swatches::_pickCustom() {
    QPointer<Swatches> self(this);
    // The dialog starts at the current value, else at the first preset, else at white when there
    // are no presets.
    const QRgb initial = _fields.value.value_or(_fields.colors.value(0, argb::kWhite));
    const std::optional<QRgb> picked = co_await pickColor(this, initial);
    // Without a picked colour the callback is not called and the value stays.
    if (self && picked) {
        _fields.onPick(*picked);
    }
}

ColorRow::ColorRow(Fields fields, QWidget *parent)
    : QWidget(parent), _fields(std::move(fields)), _reset(new Button(Button::Kind::text, kAsUsual)),
      _circle(new ColorCircle(kRowCircle, {})) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->addWidget(new TextLabel(_fields.label, kTextPx), 1);
    row->addWidget(_reset);
    row->addWidget(_circle);
    // Reporting none asks the owner to return to the derived colour; the row changes only when
    // setValue follows.
    connect(_reset, &Button::clicked, this, [this] { _fields.onChanged(std::nullopt); });
    connect(_circle, &ColorCircle::clicked, this, [this] { startDetached(_pick(), kDialog); });
    _sync();
}

// Both come together because the circle shows `derived` whenever `value` is none.
void ColorRow::setValue(std::optional<QRgb> value, QRgb derived) {
    _fields.value = value;
    _fields.derived = derived;
    _sync();
}

void ColorRow::_sync() {
    // The reset button is shown only while there is a set colour to drop.
    _reset->setVisible(_fields.value.has_value());
    // A set colour has the heavy border and no check mark: the circle is not a choice among others.
    _circle->setLook(
        {.fill = _fields.value.value_or(_fields.derived), .on = _fields.value.has_value(), .checks = false});
}

QCoro::Task<void> ColorRow::_pick() {
    QPointer<ColorRow> self(this);
    // The dialog opens at the colour the circle shows, set or derived.
    const std::optional<QRgb> picked = co_await pickColor(this, _fields.value.value_or(_fields.derived));
    if (self && picked) {
        _fields.onChanged(*picked);
    }
}

AlphaRow::AlphaRow(const QString &label, double value, std::function<void(double)> onChanged, QWidget *parent)
    : QWidget(parent), _slider(new Slider(ThemeLook::kMinAlpha, 1)), _percent(new TextLabel({}, kTextPx)) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto *name = new TextLabel(label, kTextPx, QFont::Normal, TextLabel::Tone::muted);
    name->setFixedWidth(kLabelColumn);
    row->addWidget(name);
    row->addWidget(_slider, 1);
    _percent->setFixedWidth(kPercentColumn);
    _percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(_percent);
    // The label is updated before the callback runs, so the owner finds the row already
    // consistent.
    connect(_slider, &Slider::valueChanged, this, [this, onChanged = std::move(onChanged)](double v) {
        _percent->setText(percent());
        onChanged(v);
    });
    setValue(value);
}

void AlphaRow::setValue(double value) {
    _slider->setValue(value);
    // Written here as well, so the label does not depend on the slider announcing a value set from
    // code.
    _percent->setText(percent());
}

QString AlphaRow::percent() const {
    // Rounds instead of truncating: 0.29 * 100 is slightly below 29 in floating point and would
    // otherwise show as 28%.
    return QString::number(std::lround(_slider->value() * 100)) + QLatin1Char('%');
}

} // namespace tazu
