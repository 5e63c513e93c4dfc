#pragma once

#include "app/data/chat_message.h"

#include <QList>
#include <QMap>
#include <QRectF>
#include <QRgb>
#include <QString>

#include <functional>

class QPainter;

namespace tazu {

class ReactionTint;

// The reaction chips under a bubble: one per emoji with its count, in the
// order each emoji was first given, wrapped into lines. Painted inside the
// bubble like its other click targets; points are relative to the row's
// top left.
class ReactionsRow final {
public:
    using React = std::function<void(const QString &emoji)>;
    using NameOf = std::function<QString(qint64 userId)>;

    struct Chip final {
        QString emoji;
        // In the order they reacted.
        QList<qint64> users;
        bool mine = false;
        QRectF rect;
    };
    // The colours chips are painted in.
    struct Look final {
        QRgb primary = 0;
        QRgb bubbleIn = 0;
        QRgb textIn = 0;
    };

    ReactionsRow(const QMap<qint64, ChatMessage::Reaction> &reactions, qint64 myId, React onReact, NameOf nameOf);

    [[nodiscard]] const QList<Chip> &chips() const { return _chips; }
    // Lays the chips out within `width`, each line flush right when `right`; the height taken.
    double layout(double width, bool right);
    [[nodiscard]] int chipAt(QPointF point) const;
    // The names of the chip's users, plain text; empty off the chips.
    [[nodiscard]] QString toolTipAt(QPointF point) const;
    // A tap: reports the chip's emoji; false off the chips.
    bool tap(QPointF point) const;
    // `tint` moves each chip between others' (0) and my (1) colours; none shows them as they stand.
    void paint(QPainter &painter, const Look &look, ReactionTint *tint) const;

private:
    QList<Chip> _chips;
    React _onReact;
    NameOf _nameOf;
};

} // namespace tazu
