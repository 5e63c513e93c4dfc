#pragma once

#include "app/ui/kit/icon.h"
#include "app/ui/kit/modal_layer.h"

#include <QStringList>

#include <memory>
#include <optional>

namespace tazu {

// A pop-up list of items under an anchor (above it when there is no room
// below). Up and Down move the highlight, Return, Enter or Space choose it,
// a click chooses the item under the pointer. The choice is the item's
// index, or none when dismissed; openValue() gives the chosen row's text
// value instead. Rows with icons stand 48 px high. A row may be a widget of
// the caller's, as high as it asks; it takes its own input and closes the
// menu with a text value through closeWith(). A divider row is a line
// between groups, never highlighted nor chosen.
class Menu final : public ModalLayer {
    Q_OBJECT

public:
    struct Row final {
        Row(Icon icon, QString label, bool destructive = false, QString value = QString())
            : icon(std::move(icon)), label(std::move(label)), destructive(destructive), value(std::move(value)) {}
        // A row that is the caller's widget.
        explicit Row(QWidget *widget) : widget(widget) {}
        [[nodiscard]] static Row separator() {
            Row row{Icon(), QString()};
            row.divider = true;
            return row;
        }
        // Highlighted and chosen by the menu itself: neither a divider nor a widget.
        [[nodiscard]] bool selectable() const { return !divider && !widget; }

        Icon icon;
        QString label;
        // Drawn in the error colour.
        bool destructive = false;
        // A line between groups of rows, 16 px high; it is never chosen.
        bool divider = false;
        // What openValue() gives when this row is chosen.
        QString value;
        // Shown in place of the icon and label; the menu keeps it.
        QWidget *widget = nullptr;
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

    // Presents the menu and waits for the chosen row's value, or none.
    [[nodiscard]] QCoro::Task<std::optional<QString>> openValue();
    // Closes the menu that holds `entry` (a row's widget or inside one) with
    // `value`; nothing when no open menu holds it.
    static void closeWith(const QWidget &entry, const QString &value);

protected:
    [[nodiscard]] QRect _panelRect(double t) const override;

private:
    class List;

    void _choose(int index);

    List *_list;
    // Outlives the menu, which is gone by the time its choice arrives.
    std::shared_ptr<std::optional<QString>> _value = std::make_shared<std::optional<QString>>();
    QRect _anchor;
    bool _atPoint = false;
};

} // namespace tazu
