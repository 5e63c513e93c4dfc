#pragma once

#include "app/look/enum_names.h"

namespace tazu {

// The fonts offered for message text.
enum class ChatFont { roboto, system, inter, ptSans, nunito, lora, mono };

template<>
struct EnumNames<ChatFont> {
    static constexpr std::array<std::string_view, 7> names = {"roboto", "system", "inter", "ptSans",
                                                              "nunito", "lora",   "mono"};
};

// The family name given to the text renderer; empty for the desktop's own font.
[[nodiscard]] QString familyOf(ChatFont font);

} // namespace tazu
