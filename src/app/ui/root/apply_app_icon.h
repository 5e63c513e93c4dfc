#pragma once

#include "app/look/app_icon_style.h"

#include <QCoroTask>

namespace tazu {

// Makes `style` the tray icon: the bundle's picture for night, else the
// drawn logo written to <application data>/icons/tazu-<style>.png. Never
// fails: a failure is printed and the tray keeps its icon.
QCoro::Task<void> applyAppIcon(AppIconStyle style);

} // namespace tazu
