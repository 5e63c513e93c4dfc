#pragma once

#include "app/ui/kit/pressable.h"

namespace tazu {

// A selectable chip of a single-choice row: outlined while off, filled with
// the secondary container and a check mark while selected. Clicking it only
// reports the click; its owner decides the selection.
class ChoiceChip final : public Pressable {
    Q_OBJECT

public:
    explicit ChoiceChip(const QString &label, QWidget *parent = nullptr);

    void setSelected(bool on);
    [[nodiscard]] bool selected() const { return _selected; }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool _selected = false;
};

} // namespace tazu
