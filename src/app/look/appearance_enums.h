#pragma once

#include "app/look/enum_names.h"

namespace tazu {

// Vertical spacing of message rows.
enum class MessageDensity { compact, normal, roomy };
// Message rows as bubbles, or as left-aligned lines with avatar and name
// once per run of one sender.
enum class ChatLayout { bubbles, lines };
// What swiping a chat-list row does: nothing, pin or unpin, mark read, mute
// or unmute.
enum class SwipeAction { none, pin, read, mute };

template<>
struct EnumNames<MessageDensity> {
    static constexpr std::array<std::string_view, 3> names = {"compact", "normal", "roomy"};
};
template<>
struct EnumNames<ChatLayout> {
    static constexpr std::array<std::string_view, 2> names = {"bubbles", "lines"};
};
template<>
struct EnumNames<SwipeAction> {
    static constexpr std::array<std::string_view, 4> names = {"none", "pin", "read", "mute"};
};

} // namespace tazu
