#pragma once

#include <QCoroTask>
#include <QRgb>

#include <optional>

class QWidget;

namespace tazu {

// The "Свой цвет" dialog over `context`'s window: the user makes a colour
// by hue, saturation and brightness, starting from `initial`. Gives the
// colour, with `initial`'s opacity, or none when cancelled or dismissed.
[[nodiscard]] QCoro::Task<std::optional<QRgb>> pickColor(QWidget *context, QRgb initial);

} // namespace tazu
