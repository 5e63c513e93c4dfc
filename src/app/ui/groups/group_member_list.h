#pragma once

#include "app/ui/groups/group_member_menu.h"
#include "app/ui/groups/people_column.h"

#include <QHash>

#include <optional>

namespace tazu {

class IconButton;

// The members of a group as painted rows in the page's scrolling column.
// Only the rows on screen hold widgets (their avatar and actions button).
class GroupMemberList final : public PeopleColumn {
    Q_OBJECT

public:
    static constexpr int kRowHeight = 64;

    struct Row final {
        UserPublic user;
        // Empty for roles the group does not name.
        QString label;
        QString title;
        QString subtitle;
        // The subtitle in the primary colour.
        bool lively = false;
        // The own row is never tapped.
        bool own = false;
        // May not write: the subtitle says so instead of the presence.
        bool silenced = false;
        QList<GroupMemberMenu::Entry> menu;
    };

    explicit GroupMemberList(Providers &providers, QWidget *parent = nullptr);

    void setRows(QList<Row> rows);
    // Replaces the row of the same person at `index`, the others untouched.
    void setRow(int index, Row row);
    [[nodiscard]] const QList<Row> &rows() const { return _rows; }
    [[nodiscard]] std::optional<int> indexOf(qint64 userId) const;
    // How many times every row was set anew, for tests.
    [[nodiscard]] int allSet() const { return _allSet; }
    // The actions button of a member's row while it is on screen.
    [[nodiscard]] IconButton *actionsOf(qint64 userId) const;

signals:
    // A row other than the own was tapped, at a point of the screen.
    void tapped(qint64 userId, QPoint globalPos);
    // The actions button of that row was pressed.
    void menuRequested(qint64 userId, QWidget *anchor);

protected:
    [[nodiscard]] int rowCount() const override { return static_cast<int>(_rows.size()); }
    [[nodiscard]] const UserPublic &personAt(int index) const override { return _rows[index].user; }
    [[nodiscard]] bool hasTrailing(int index) const override { return !_rows[index].menu.isEmpty(); }
    [[nodiscard]] QWidget *makeTrailing(int index) override;
    [[nodiscard]] QRect trailingRect(const QRect &row, const QWidget &trailing) const override;

    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QList<Row> _rows;
    QHash<qint64, int> _indexById;
    int _allSet = 0;
};

} // namespace tazu
