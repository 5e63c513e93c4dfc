#pragma once

#include "app/ui/kit/pressable.h"

namespace tazu {

// A row of a single choice: a radio mark, a title and an optional subtitle,
// each on one line cut with an ellipsis. Rows of one parent exclude each
// other; clicking a row checks it.
class RadioRow final : public Pressable {
    Q_OBJECT

public:
    explicit RadioRow(const QString &title, const QString &subtitle = {}, QWidget *parent = nullptr);

    [[nodiscard]] const QString &subtitle() const { return _subtitle; }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _subtitle;
};

} // namespace tazu
