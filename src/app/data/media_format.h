#pragma once

#include <QString>
#include <QtGlobal>

namespace tazu {

// A file size for people: "512 Б", "1.5 КБ", "200.0 МБ", "1.25 ГБ".
[[nodiscard]] QString formatBytes(qint64 bytes);
// Seconds rounded to a whole number, as m:ss ("0:07", "60:00"; no hour field).
[[nodiscard]] QString formatDuration(double seconds);

} // namespace tazu
