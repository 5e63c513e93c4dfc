// What screen readers read of the feed.

#include "app/ui/chat/feed/message_feed_view.h"

#include <QAccessibleWidget>
#include <QPointer>

namespace tazu {

namespace {

// One row on screen, found again by its key.
class FeedItem final : public QAccessibleInterface {
public:
    // The key, not an index, identifies the row, because a row's place in the layout shifts when
    // messages arrive or older ones load.
    FeedItem(MessageFeedView *feed, QString key) : _feed(feed), _key(std::move(key)) {}

    [[nodiscard]] const QString &key() const { return _key; }
    bool isValid() const override;
    QObject *object() const override { return nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override;
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override;
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override { return {}; }

private:
    // Becomes null when the view is destroyed, so an item still held by the accessibility bridge
    // turns invalid instead of reaching freed memory.
    QPointer<MessageFeedView> _feed;
    QString _key;
};

class FeedList final : public QAccessibleWidget {
public:
    explicit FeedList(MessageFeedView *feed) : QAccessibleWidget(feed, QAccessible::List), _feed(feed) {}
    // The items have no QObject whose destruction would remove them from Qt's registry, so each
    // registered id has to be deleted here.
    ~FeedList() override {
        for (const QAccessible::Id id : std::as_const(_items)) {
            QAccessible::deleteAccessibleInterface(id);
        }
    }

    // Rows on screen, newest last as they read from top to bottom.
    [[nodiscard]] QList<QString> keys() const {
        QList<QString> out;
        if (!_feed) {
            return out;
        }
        const auto [first, last] = _feed->anchored().visible();
        // Layout indices count up from the newest row at the bottom, so the walk runs backwards:
        // visible indices 2 to 5 come out as 5, 4, 3, 2.
        for (int i = last; i >= first; --i) {
            const QString &key = _feed->anchored().keys()[i];
            // The layout can hold keys past the last message row; those have no text to read and
            // are left out.
            if (i < _feed->rows().size()) {
                out.append(key);
            }
        }
        return out;
    }

    int childCount() const override { return int(keys().size()); }
    // Interfaces are made on first request and cached by key, so a row keeps its accessible id
    // while scrolling changes its child index. An item stays registered after its row leaves the
    // screen, until the list is destroyed.
    QAccessibleInterface *child(int index) const override {
        const QList<QString> all = keys();
        if (index < 0 || index >= all.size()) {
            return nullptr;
        }
        const QString &key = all[index];
        auto it = _items.constFind(key);
        if (it == _items.constEnd()) {
            auto *item = new FeedItem(_feed, key);
            it = _items.insert(key, QAccessible::registerAccessibleInterface(item));
        }
        return QAccessible::accessibleInterface(*it);
    }
    int indexOfChild(const QAccessibleInterface *child) const override {
        // An interface of another type gives -1, as does an item whose row is no longer on screen.
        const auto *item = dynamic_cast<const FeedItem *>(child);
        return item ? int(keys().indexOf(item->key())) : -1;
    }

private:
    QPointer<MessageFeedView> _feed;
    mutable QHash<QString, QAccessible::Id> _items;
};

// A row scrolled off the screen stays valid as long as the layout knows its key.
bool FeedItem::isValid() const {
    return _feed && _feed->anchored().findIndex(_key).has_value();
}

QAccessibleInterface *FeedItem::parent() const {
    return QAccessible::queryAccessibleInterface(_feed);
}

QString FeedItem::text(QAccessible::Text t) const {
    MessageFeedView *feed = _feed;
    if (t != QAccessible::Name || !feed) {
        return {};
    }
    const std::optional<int> i = feed->anchored().findIndex(_key);
    if (!i || *i >= feed->rows().size()) {
        return {};
    }
    // The rows are stored oldest first, so the layout index is mirrored: with 10 rows, index 0
    // reads rows()[9] and index 9 reads rows()[0].
    return rowText(feed->rows()[feed->rows().size() - 1 - *i]);
}

QRect FeedItem::rect() const {
    MessageFeedView *feed = _feed;
    const std::optional<QRectF> box = feed ? feed->rowBox(_key) : std::nullopt;
    if (!box) {
        return {};
    }
    // The box is relative to the viewport, so the viewport must do the mapping, not the scroll
    // area around it.
    return QRect(feed->viewport()->mapToGlobal(box->topLeft().toPoint()), box->size().toSize());
}

} // namespace

QAccessibleInterface *feedAccessibleFactory(const QString &, QObject *object) {
    if (auto *feed = qobject_cast<MessageFeedView *>(object)) {
        return new FeedList(feed);
    }
    // Null tells Qt to go on to its other factories for this object.
    return nullptr;
}

} // namespace tazu
