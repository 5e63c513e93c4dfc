#pragma once

#include "app/ui/kit/pressable.h"

namespace tazu {

// A check box with its label; the label is part of what can be clicked.
class Checkbox final : public Pressable {
    Q_OBJECT

public:
    explicit Checkbox(const QString &label, QWidget *parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override;
    // The size of a check box with `label`, whether or not one exists.
    [[nodiscard]] static QSize sizeFor(const QString &label);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace tazu
