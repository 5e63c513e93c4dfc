#pragma once

#include "app/ui/kit/icon.h"
#include "app/ui/kit/pressable.h"

#include <QList>
#include <QRgb>
#include <QWidget>

#include <functional>
#include <optional>

namespace tazu {

class Button;
class Slider;
class TextLabel;

// A round colour choice: a fill colour or the rainbow, a border that is
// heavier when chosen, and a letter or an icon of its own or a check mark.
class ColorCircle final : public Pressable {
    Q_OBJECT

public:
    struct Look {
        std::optional<QRgb> fill{};
        bool rainbow = false;
        bool on = false;
        QString letter{};
        Icon icon{};
        // A chosen circle without content of its own shows a check mark.
        bool checks = true;
    };

    ColorCircle(int size, Look look, QWidget *parent = nullptr);

    void setLook(Look look);
    [[nodiscard]] const Look &look() const { return _look; }
    [[nodiscard]] QSize sizeHint() const override { return {_size, _size}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int _size;
    Look _look;
};

// A wrapping row of preset colours to pick from, optionally led by the
// automatic choice "А" (no colour) and always closed by the custom one,
// which opens the colour dialog.
class Swatches final : public QWidget {
    Q_OBJECT

public:
    struct Fields {
        QList<QRgb> colors{};
        std::optional<QRgb> value{};
        std::function<void(std::optional<QRgb>)> onPick{};
        bool allowAuto = false;
        QString autoLabel{};
    };

    explicit Swatches(Fields fields, QWidget *parent = nullptr);

    void setValue(std::optional<QRgb> value);
    // Another kind of presets, as a day draft turns night.
    void setColors(QList<QRgb> colors);

    // The parts, for tests: the automatic choice (none without one), the
    // presets in order, and the custom choice.
    [[nodiscard]] ColorCircle *autoChoice() const { return _auto; }
    [[nodiscard]] const QList<ColorCircle *> &presets() const { return _presets; }
    [[nodiscard]] ColorCircle &custom() const { return *_custom; }

private:
    void _rebuild();
    void _sync();
    QCoro::Task<void> _pickCustom();

    Fields _fields;
    ColorCircle *_auto = nullptr;
    QList<ColorCircle *> _presets;
    ColorCircle *_custom = nullptr;
};

// One fine colour of a theme: its label, "Как обычно" while a colour is set,
// and a circle of the colour the theme really uses, which opens the dialog.
class ColorRow final : public QWidget {
    Q_OBJECT

public:
    struct Fields {
        QString label{};
        std::optional<QRgb> value{};
        // Used when `value` is none.
        QRgb derived = 0;
        std::function<void(std::optional<QRgb>)> onChanged{};
    };

    explicit ColorRow(Fields fields, QWidget *parent = nullptr);

    void setValue(std::optional<QRgb> value, QRgb derived);

    [[nodiscard]] Button &resetButton() const { return *_reset; }
    [[nodiscard]] ColorCircle &circle() const { return *_circle; }

private:
    void _sync();
    QCoro::Task<void> _pick();

    Fields _fields;
    Button *_reset;
    ColorCircle *_circle;
};

// The opacity of one kind of bubble: a label, a slider from 0.28 to 1 and
// the value as a percentage.
class AlphaRow final : public QWidget {
    Q_OBJECT

public:
    AlphaRow(const QString &label, double value, std::function<void(double)> onChanged, QWidget *parent = nullptr);

    void setValue(double value);
    [[nodiscard]] Slider &slider() const { return *_slider; }
    [[nodiscard]] QString percent() const;

private:
    Slider *_slider;
    TextLabel *_percent;
};

} // namespace tazu
