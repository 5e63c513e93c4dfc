#pragma once

#include <QPointingDevice>
#include <QTest>

namespace tazu::test {

// The touch screen of the process: Qt keeps every device it registers.
inline QPointingDevice *touchScreen() {
    static QPointingDevice *const made = QTest::createTouchDevice();
    return made;
}

} // namespace tazu::test
