#pragma once

#include <QPoint>
#include <QTest>
#include <QWidget>

#include <functional>

namespace tazu::test {

// Holds the left button on `widget` at `at` until `taken` is true (its
// long-press timer fired), then lets go. A fixed wait may end before a
// starved event loop got round to the timer. False when it never fired.
inline bool holdUntil(QWidget &widget, QPoint at, const std::function<bool()> &taken, int limitMs = 10000) {
    QTest::mousePress(&widget, Qt::LeftButton, {}, at);
    const bool fired = QTest::qWaitFor(taken, limitMs);
    QTest::mouseRelease(&widget, Qt::LeftButton, {}, at);
    return fired;
}

} // namespace tazu::test
