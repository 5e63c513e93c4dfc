#pragma once

namespace tazu {

class Appearance;
struct ChatMessage;

// Applies a wallpaper shared in a chat when the record of applied ones
// allows it. Sharing themes and wallpapers fills this in; until then it
// changes nothing.
void applySharedWallpaper(Appearance &appearance, const ChatMessage &message);

} // namespace tazu
