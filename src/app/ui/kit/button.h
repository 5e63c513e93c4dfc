#pragma once

#include "app/ui/kit/icon.h"
#include "app/ui/kit/pressable.h"

namespace tazu {

// A labelled button in one of four weights: filled (the main action),
// tonal, outlined, and text (the lightest, used in dialogs and rows).
class Button final : public Pressable {
    Q_OBJECT

public:
    enum class Kind { filled, tonal, outlined, text };

    Button(Kind kind, const QString &label, QWidget *parent = nullptr);

    void setIcon(const Icon &icon);
    // Content and outline in the theme's error colour, for destructive actions.
    void setDanger(bool on);
    [[nodiscard]] Kind kind() const { return _kind; }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    [[nodiscard]] QFont _font() const;
    [[nodiscard]] double _radius() const;

    Kind _kind;
    Icon _icon;
    bool _danger = false;
};

} // namespace tazu
