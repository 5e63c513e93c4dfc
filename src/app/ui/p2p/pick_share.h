#pragma once

#include "app/p2p/file_source.h"

#include <QCoroTask>

#include <optional>

class QWidget;

namespace tazu {

// Asks the user for one file of any type to send directly: none when the
// dialog is cancelled or the choice is not a regular local file.
QCoro::Task<std::optional<PickedShare>> pickShare(QWidget *parent);

} // namespace tazu
