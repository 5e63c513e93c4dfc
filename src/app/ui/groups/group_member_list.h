#pragma once

#include "app/ui/groups/group_member_menu.h"
#include "protocol/user_public.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

class QAbstractScrollArea;

namespace tazu {

class Avatar;
class IconButton;
class Providers;

// The members of a group as painted rows in the page's scrolling column.
// Only the rows on screen hold widgets (their avatar and actions button),
// so a group of thousands costs no more than the rows in view.
class GroupMemberList final : public QWidget {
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
        QList<GroupMemberMenu::Entry> menu;
    };

    explicit GroupMemberList(Providers &providers, QWidget *parent = nullptr);

    void setRows(QList<Row> rows);
    [[nodiscard]] const QList<Row> &rows() const { return _rows; }
    // The row's rectangle in this widget.
    [[nodiscard]] QRect rowRect(int index) const;
    // The actions button of a member's row while it is on screen.
    [[nodiscard]] IconButton *actionsOf(qint64 userId) const;
    // How many avatars exist now: only those of rows on screen.
    [[nodiscard]] qsizetype liveAvatars() const { return _live.size(); }

    [[nodiscard]] QSize sizeHint() const override;

signals:
    // A row other than the own was tapped, at a point of the screen.
    void tapped(qint64 userId, QPoint globalPos);
    // The actions button of that row was pressed.
    void menuRequested(qint64 userId, QWidget *anchor);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    // Widgets of one row on screen, made from what the row showed then.
    struct Live final {
        Avatar *avatar = nullptr;
        IconButton *actions = nullptr;
        QString name;
        bool online = false;
        bool hasMenu = false;
    };

    void _follow();
    // Schedules one _syncLive for the next turn of the event loop.
    void _schedule();
    // Makes the widgets of rows on screen and drops the rest.
    void _syncLive();
    void _drop(qint64 userId);
    [[nodiscard]] int _rowAt(int y) const;

    Providers &_providers;
    QList<Row> _rows;
    QHash<qint64, Live> _live;
    QPointer<QAbstractScrollArea> _scroll;
    bool _scheduled = false;
};

} // namespace tazu
