#pragma once

#include <functional>

class QWidget;

namespace tazu::startUpMarks {

// The variable the start-up benchmark sets to its steady-clock time at
// launch, in nanoseconds.
inline constexpr char kVariable[] = "TAZU_START_MARKS";

// Which painted widgets of a screen count for a mark.
using Counts = std::function<bool(const QWidget &)>;

// With that variable set, prints "start-up mark: <name> <ms>" on stderr once
// the first frame in which `screen` (or a part of it that `counts`, by
// default any) painted is out, <ms> counted from the launch. Nothing otherwise.
void watch(QWidget &screen, const char *name, Counts counts = {});

} // namespace tazu::startUpMarks
