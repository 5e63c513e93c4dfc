/*
 * Pointer input for feed tests: one touch device shared by the process, and a mouse drag that
 * selects text in a row. The drag finds the text through the row's bubble, so the row must be laid
 * out and on screen.
 */
#pragma once

#include "app/ui/chat/feed/feed_row_state.h"
#include "app/ui/chat/feed/message_feed_view.h"
#include "app/ui/widgets/bubble/message_bubble.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QTest>

#include <gtest/gtest.h>

namespace tazu::test {

// The touch screen of the process: Qt keeps every device it registers.
inline QPointingDevice *touchScreen() {
    static QPointingDevice *const made = QTest::createTouchDevice();
    return made;
}

// Drags the mouse across most of a row's text.
inline void selectText(MessageFeedView &feed, const QString &key) {
    FeedRowState *state = feed.rowState(key);
    ASSERT_TRUE(state && state->bubble());
    const QRectF text = state->bubble()->layout().text.translated(state->bubbleOrigin() + feed.rowBox(key)->topLeft());
    const QPoint from = QPointF(text.left() + 2, text.top() + 6).toPoint();
    const QPoint to = QPointF(text.right() - 40, text.top() + 6).toPoint();
    QTest::mousePress(feed.viewport(), Qt::LeftButton, {}, from);
    // The move itself changes no button, hence NoButton, but lists the left one as held; without
    // that it would be a hover and not a drag.
    QMouseEvent move(QEvent::MouseMove, to, feed.viewport()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(feed.viewport(), &move);
    QTest::mouseRelease(feed.viewport(), Qt::LeftButton, {}, to);
    QApplication::processEvents();
}

} // namespace tazu::test
