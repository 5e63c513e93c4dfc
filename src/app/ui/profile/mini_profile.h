#pragma once

#include <QPoint>
#include <QtGlobal>

class QWidget;

namespace tazu {

class Providers;

// A small card near the point with a person's avatar, display name and
// username, over the window of `context`. Nothing opens for a user the
// client does not know. Returns the card, owned by that window.
QWidget *showMiniProfile(QWidget &context, Providers &providers, qint64 userId, QPoint at);

} // namespace tazu
