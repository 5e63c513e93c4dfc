#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

class QWidget;

namespace tazu {

class Prefs;

// A sheet with the whole emoji picker over `host`: the picked emoji, or
// none when the sheet was closed otherwise.
[[nodiscard]] QCoro::Task<std::optional<QString>> pickReactionEmoji(QWidget *host, Prefs &prefs);

} // namespace tazu
