#pragma once

#include <QString>
#include <QtGlobal>

namespace tazu {

// A file size for people: "512 Б", "1.5 КБ", "200.0 МБ", "1.25 ГБ".
[[nodiscard]] QString formatBytes(qint64 bytes);
// Seconds rounded to a whole number, as m:ss ("0:07", "60:00"; no hour field).
[[nodiscard]] QString formatDuration(double seconds);
// The MIME type guessed from a file name's suffix, in any letter case;
// "application/octet-stream" when none is known.
[[nodiscard]] QString mimeForName(const QString &name);

} // namespace tazu
