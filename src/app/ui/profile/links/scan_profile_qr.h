#pragma once

#include <QCoroTask>

class QWidget;

namespace tazu {

class Navigation;
class Providers;

// Reads a profile or group link from a QR code on the scanner page over
// `context`'s window and opens what it names.
QCoro::Task<void> scanProfileQr(QWidget &context, Providers &providers, Navigation &controller);

} // namespace tazu
