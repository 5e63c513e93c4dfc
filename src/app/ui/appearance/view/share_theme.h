#pragma once

#include <QCoroTask>

#include <optional>

class QWidget;

namespace tazu {

class Providers;
struct ThemeSpec;

// The chat a theme goes to, picked in a dialog over `context`'s window:
// one row per chat while encryption is ready. None when cancelled.
[[nodiscard]] QCoro::Task<std::optional<qint64>> pickShareChat(QWidget *context, Providers &providers,
                                                               QString themeName);

// Offers `theme` to a chat the user picks, with its picture when it has
// one; every outcome is a snack bar over `context`'s window.
QCoro::Task<void> shareTheme(QWidget *context, Providers &providers, ThemeSpec theme);

} // namespace tazu
