#pragma once

#include "app/ui/kit/icon.h"
#include "app/ui/kit/modal_layer.h"

#include <QStringList>

namespace tazu {

// A pop-up list of items under an anchor (above it when there is no room
// below). Up and Down move the highlight, Return, Enter or Space choose it,
// a click chooses the item under the pointer. The choice is the item's
// index, or none when dismissed. Rows with icons stand 48 px high.
class Menu final : public ModalLayer {
    Q_OBJECT

public:
    struct Row final {
        Icon icon;
        QString label;
        // Drawn in the error colour.
        bool destructive = false;
        // A line between groups of rows, 16 px high; it is never chosen.
        bool divider = false;
    };

    Menu(QWidget *host, const QStringList &items);
    Menu(QWidget *host, QList<Row> rows);

    // Stands under `anchor`, aligned with its left edge.
    void setAnchor(const QWidget *anchor);
    // Opens at a point of the window, its top left corner there where it fits.
    void setAnchorPoint(QPoint windowPoint);
    // The item marked as the current one, highlighted at first.
    void setCurrent(int index);
    [[nodiscard]] int highlighted() const;
    [[nodiscard]] QRect itemRect(int index) const;

protected:
    [[nodiscard]] QRect _panelRect(double t) const override;

private:
    class List;

    List *_list;
    QRect _anchor;
    bool _atPoint = false;
};

} // namespace tazu
