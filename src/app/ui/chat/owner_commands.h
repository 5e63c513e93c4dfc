#pragma once

#include <QCoroTask>
#include <QString>

class QWidget;

namespace tazu {

class Providers;

// Runs an owner command typed into a composer and shows its answer. The
// owner-command dialog fills this in; until then it does nothing.
inline QCoro::Task<void> runServerCommand(QWidget &, Providers &, QString) {
    co_return;
}

} // namespace tazu
