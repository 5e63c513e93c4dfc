#pragma once

#include "protocol/user_public.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

class QAbstractScrollArea;

namespace tazu {

class Avatar;
class Providers;

// A column of painted rows of people in a page's scrolling column. Only the
// rows on screen hold widgets (the avatar and what stands at the row's right
// end), made as they come into view and dropped as they leave, so thousands
// of people cost no more than the rows in view.
class PeopleColumn : public QWidget {
    Q_OBJECT

public:
    // The row's rectangle in this widget.
    [[nodiscard]] QRect rowRect(int index) const;
    // A person's avatar while their row is on screen.
    [[nodiscard]] Avatar *avatarOf(qint64 userId) const;
    // How many avatars exist now: only those of rows on screen.
    [[nodiscard]] qsizetype liveAvatars() const { return _live.size(); }

    [[nodiscard]] QSize sizeHint() const override;

protected:
    PeopleColumn(Providers &providers, int rowHeight, double avatarSize, QWidget *parent);

    [[nodiscard]] virtual int rowCount() const = 0;
    [[nodiscard]] virtual const UserPublic &personAt(int index) const = 0;
    // Whether the row has a widget at its right end, which makeTrailing makes.
    [[nodiscard]] virtual bool hasTrailing(int index) const = 0;
    [[nodiscard]] virtual QWidget *makeTrailing(int index) = 0;
    [[nodiscard]] virtual QRect trailingRect(const QRect &row, const QWidget &trailing) const = 0;

    // Call after the rows changed: rows that moved or changed get fresh
    // widgets where they now stand.
    void rowsChanged();
    // Call after one row changed in place, its person the same.
    void rowChanged(int index);
    // The widget at the right end of a person's row while it is on screen.
    [[nodiscard]] QWidget *trailingOf(qint64 userId) const;
    // -1 above the first row; may be past the last.
    [[nodiscard]] int rowAt(int y) const;
    // Scrolls the page so the row is in view.
    void bringIntoView(int index);

    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    // Widgets of one row on screen, made from what the row showed then.
    struct Live final {
        Avatar *avatar = nullptr;
        QWidget *trailing = nullptr;
        QString name;
        bool online = false;
    };

    void _follow();
    // Schedules one _syncLive for the next turn of the event loop.
    void _schedule();
    // Makes the widgets of rows on screen and drops the rest.
    void _syncLive();
    void _drop(qint64 userId);
    // Drops the row's widgets when they no longer show what the row holds.
    void _dropStale(qint64 userId, int index);

    Providers &_providers;
    int _rowHeight;
    double _avatarSize;
    QHash<qint64, Live> _live;
    QPointer<QAbstractScrollArea> _scroll;
    bool _scheduled = false;
};

} // namespace tazu
