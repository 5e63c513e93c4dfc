#pragma once

#include <QString>

#include <functional>

namespace tazu::server {

// Told of each failure no handler meant, as "where: what".
using FaultObserver = std::function<void(const QString &fault)>;

// Prints a failure no handler meant and tells `observer`, if any: the test
// control surface keeps them, so that the test that met one fails.
void reportFault(const FaultObserver &observer, const QString &fault);

// Runs a step of work the event loop started (a timer's): an exception it
// throws is reported as a fault of `where` instead of ending the server.
void runGuarded(const FaultObserver &observer, const QString &where, const std::function<void()> &step);

} // namespace tazu::server
