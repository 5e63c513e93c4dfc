#pragma once

#include <QLayout>
#include <QList>

namespace tazu {

// Lays its items out left to right and continues on a new line when the
// width runs out. Hidden widgets take no room.
class WrapLayout final : public QLayout {
public:
    WrapLayout(int spacing, QWidget *parent = nullptr);
    ~WrapLayout() override;

    // The gap between lines; the item spacing unless set.
    void setLineSpacing(int spacing) { _lineGap = spacing; }

    void addItem(QLayoutItem *item) override;
    [[nodiscard]] int count() const override { return static_cast<int>(_items.size()); }
    [[nodiscard]] QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;

    [[nodiscard]] Qt::Orientations expandingDirections() const override { return {}; }
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

private:
    // Places the items within `rect` when `apply`, and gives the height used.
    int _arrange(const QRect &rect, bool apply) const;

    QList<QLayoutItem *> _items;
    int _gap;
    int _lineGap;
};

} // namespace tazu
