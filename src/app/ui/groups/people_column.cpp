/*
 * Matches a small set of live widgets to the part of the column that can be seen. Scrolling,
 * resizing, moving, showing and changes of the rows all end in _schedule, which merges them into
 * one later _syncLive. That drops the widgets of rows out of view, then makes and places those in
 * view. _live is keyed by user id, so a person may stand in only one row. A subclass supplies the
 * rows and must report their changes through rowsChanged or rowChanged.
 */
#include "app/ui/groups/people_column.h"

#include "app/ui/kit/kit_style.h"
#include "app/ui/widgets/avatar.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QTimer>

namespace tazu {

namespace {

constexpr int kPeopleColumn = 640;

} // namespace

PeopleColumn::PeopleColumn(Providers &providers, int rowHeight, double avatarSize, QWidget *parent)
    : QWidget(parent), _providers(providers), _rowHeight(rowHeight), _avatarSize(avatarSize) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // rowCount() is pure virtual and can't be called from here, so the height stays zero until the
    // first rowsChanged.
    setFixedHeight(0);
}

QRect PeopleColumn::rowRect(int index) const {
    return {0, index * _rowHeight, width(), _rowHeight};
}

Avatar *PeopleColumn::avatarOf(qint64 userId) const {
    const auto found = _live.constFind(userId);
    return found == _live.cend() ? nullptr : found->avatar;
}

QWidget *PeopleColumn::trailingOf(qint64 userId) const {
    const auto found = _live.constFind(userId);
    return found == _live.cend() ? nullptr : found->trailing;
}

QSize PeopleColumn::sizeHint() const {
    return {kPeopleColumn, rowCount() * _rowHeight};
}

// Maps each id to its new index; an id no longer in the rows gets -1, which makes _dropStale drop
// it. The keys are copied first because dropping changes _live during the loop.
void PeopleColumn::rowsChanged() {
    setFixedHeight(rowCount() * _rowHeight);
    QHash<qint64, int> at;
    for (int i = 0; i < rowCount(); ++i) {
        at.insert(personAt(i).id, i);
    }
    const QList<qint64> live = _live.keys();
    for (qint64 id : live) {
        _dropStale(id, at.value(id, -1));
    }
    _schedule();
    update();
}

void PeopleColumn::rowChanged(int index) {
    _dropStale(personAt(index).id, index);
    _schedule();
    update(rowRect(index));
}

void PeopleColumn::_dropStale(qint64 userId, int index) {
    const auto found = _live.constFind(userId);
    if (found == _live.cend()) {
        return;
    }
    // Compares what the widgets were made from with what the row holds now. A row that only moved
    // passes and keeps its widgets, and _syncLive puts them in the new place.
    if (index < 0 || found->name != personAt(index).displayName || found->online != personAt(index).online ||
        (found->trailing != nullptr) != hasTrailing(index)) {
        _drop(userId);
    }
}

// With rows of 56, y = 55 gives 0 and y = 56 gives 1. Negative values need their own test, since
// -10 / 56 rounds towards zero and would name the first row.
int PeopleColumn::rowAt(int y) const {
    return y < 0 ? -1 : y / _rowHeight;
}

void PeopleColumn::bringIntoView(int index) {
    _follow();
    if (!_scroll) {
        return;
    }
    // Scrolls by the least that shows the row, and not at all if it is already in view. In a
    // viewport 600 high, a row whose bottom is at 639 adds 639 - 600 + 1 = 40, which brings its
    // last pixel to 599.
    QScrollBar *bar = _scroll->verticalScrollBar();
    const QRect seen(mapTo(_scroll->viewport(), rowRect(index).topLeft()), rowRect(index).size());
    if (seen.top() < 0) {
        bar->setValue(bar->value() + seen.top());
    } else if (seen.bottom() >= _scroll->viewport()->height()) {
        bar->setValue(bar->value() + seen.bottom() - _scroll->viewport()->height() + 1);
    }
}

void PeopleColumn::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // Trailing widgets stand at the right end, which moved, and more rows may show.
    _schedule();
}

void PeopleColumn::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    _follow();
    _schedule();
}

void PeopleColumn::moveEvent(QMoveEvent *event) {
    QWidget::moveEvent(event);
    _schedule();
}

// Looks for the nearest scroll area above, on show and not in the constructor, as the column may
// be put into the page later. Once one is found it returns early, so the signals aren't connected
// twice.
void PeopleColumn::_follow() {
    if (_scroll) {
        return;
    }
    for (QWidget *up = parentWidget(); up; up = up->parentWidget()) {
        if (auto *area = qobject_cast<QAbstractScrollArea *>(up)) {
            _scroll = area;
            connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, &PeopleColumn::_schedule);
            connect(area->verticalScrollBar(), &QScrollBar::rangeChanged, this, &PeopleColumn::_schedule);
            return;
        }
    }
}

void PeopleColumn::_schedule() {
    if (_scheduled) {
        return;
    }
    // However many events arrive in one turn, one timer runs, after the geometry has settled. The
    // flag is cleared before _syncLive, so a request made during it is not lost.
    _scheduled = true;
    QTimer::singleShot(0, this, [this] {
        _scheduled = false;
        _syncLive();
    });
}

void PeopleColumn::_syncLive() {
    // visibleRegion() is already clipped by the parents, so it covers just the part inside the
    // viewport. When hidden, the range stays 0 to -1, both row loops are skipped and all live
    // widgets are dropped.
    const QRect seen = isVisible() ? visibleRegion().boundingRect() : QRect();
    int first = 0;
    int last = -1;
    if (!seen.isEmpty() && rowCount() > 0) {
        // With ten rows of 56 and pixels 100 to 399 in view, this gives rows 1 to 7. The lower
        // clamp matters because rowAt can point past the last row.
        first = std::max(0, rowAt(seen.top()));
        last = std::min(rowCount() - 1, rowAt(seen.bottom()));
    }
    QSet<qint64> wanted;
    for (int i = first; i <= last; ++i) {
        wanted.insert(personAt(i).id);
    }
    const QList<qint64> live = _live.keys();
    for (qint64 id : live) {
        if (!wanted.contains(id)) {
            _drop(id);
        }
    }
    const int side = static_cast<int>(_avatarSize);
    for (int i = first; i <= last; ++i) {
        const UserPublic &person = personAt(i);
        const QRect box = rowRect(i);
        // Indexing adds an empty entry for a new person, and the null avatar marks it as still to
        // be filled.
        Live &widgets = _live[person.id];
        if (!widgets.avatar) {
            Avatar::Fields fields;
            fields.userId = person.id;
            fields.name = person.displayName;
            fields.size = _avatarSize;
            fields.online = person.online;
            widgets.avatar = new Avatar(_providers, fields, this);
            // Mouse events over the avatar go through to the column.
            widgets.avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
            widgets.name = person.displayName;
            widgets.online = person.online;
            if (hasTrailing(i)) {
                widgets.trailing = makeTrailing(i);
                widgets.trailing->setParent(this);
            }
        }
        widgets.avatar->setGeometry(kit::kRowPaddingH, box.top() + (_rowHeight - side) / 2, side, side);
        widgets.avatar->show();
        if (widgets.trailing) {
            widgets.trailing->setGeometry(trailingRect(box, *widgets.trailing));
            widgets.trailing->show();
        }
    }
}

void PeopleColumn::_drop(qint64 userId) {
    // The entry leaves _live at once, so avatarOf and trailingOf stop returning these widgets.
    // Deletion waits for the event loop, since a trailing widget's own signal may have led here,
    // and hide() takes them off the screen meanwhile.
    const Live widgets = _live.take(userId);
    if (widgets.avatar) {
        widgets.avatar->deleteLater();
        widgets.avatar->hide();
    }
    if (widgets.trailing) {
        widgets.trailing->deleteLater();
        widgets.trailing->hide();
    }
}

} // namespace tazu
