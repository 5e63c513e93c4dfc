#pragma once

#include "app/ui/kit/pressable.h"

#include <QPointer>
#include <QStringList>

namespace tazu {

class Menu;

// The current item of a list with an arrow, without an underline. A click,
// Space or Return opens the list under it; Up and Down step through the
// items without opening it.
class DropDown final : public Pressable {
    Q_OBJECT

public:
    explicit DropDown(const QStringList &items, QWidget *parent = nullptr);

    void setCurrentIndex(int index);
    [[nodiscard]] int currentIndex() const { return _current; }
    [[nodiscard]] QString currentText() const;
    [[nodiscard]] const QStringList &items() const { return _items; }
    // The item at `index` is drawn in the error colour, here and in the list.
    void setDangerItem(int index);
    // The open list, while it is open.
    [[nodiscard]] Menu *menu() const;

    [[nodiscard]] QSize sizeHint() const override;

signals:
    // The user chose the item at `index`.
    void activated(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void _open();
    void _pick(int index);

    QStringList _items;
    int _current = 0;
    int _danger = -1;
    QPointer<Menu> _menu;
};

} // namespace tazu
