#include "app/ui/appearance/theme_sharing.h"

namespace tazu {

void applySharedWallpaper(Appearance &, const ChatMessage &) {}

} // namespace tazu
