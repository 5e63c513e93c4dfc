#pragma once

#include <QString>

namespace tazu {

// The kind of this install, from the file "package-kind" in `folder`:
// "linux-deb", "linux-rpm", "linux-arch", or "linux" for the plain archive
// (any other content, or no readable file).
[[nodiscard]] QString updatePlatform(const QString &folder);

// What the download page offers for a platform id: "tar", "deb", "rpm" or "arch".
[[nodiscard]] QString downloadKind(const QString &platform);

} // namespace tazu
