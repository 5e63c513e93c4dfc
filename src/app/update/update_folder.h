#pragma once

#include <QString>

namespace tazu {

// The folder an older installer may have left behind: "tazu-update" in the
// temporary folder. The program writes nothing there; it only removes it.
[[nodiscard]] QString updateFolderPath();

// One attempt at removing the update folder. The temporary folder is shared
// with other users, so only a real directory of our own goes, and the links
// inside it are removed, never followed; anything else stays where it is.
// False only when a removal of ours failed and another attempt may succeed.
[[nodiscard]] bool removeUpdateFolder(const QString &path);

} // namespace tazu
