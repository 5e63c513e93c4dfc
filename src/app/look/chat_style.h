#pragma once

#include "app/look/appearance_enums.h"
#include "app/look/chat_font.h"
#include "protocol/j.h"

#include <QString>

#include <optional>

namespace tazu {

// The look of message rows. A default-made style is the default chat style.
struct ChatStyle final {
    static constexpr double kMinTextSize = 12;
    static constexpr double kMaxTextSize = 24;
    static constexpr double kMinRadius = 0;
    static constexpr double kMaxRadius = 22;

    double textSize = 15.5;
    // Bubble corner radius, px.
    double radius = 16;
    MessageDensity density = MessageDensity::normal;
    ChatLayout layout = ChatLayout::bubbles;
    ChatFont font = ChatFont::roboto;
    bool clock12 = false;
    bool seconds = false;
    bool groupAvatars = true;
    bool animations = true;

    struct Changes final {
        std::optional<double> textSize{};
        std::optional<double> radius{};
        std::optional<MessageDensity> density{};
        std::optional<ChatLayout> layout{};
        std::optional<ChatFont> font{};
        std::optional<bool> clock12{};
        std::optional<bool> seconds{};
        std::optional<bool> groupAvatars{};
        std::optional<bool> animations{};
    };

    // Reads the chat-style keys from the whole stored appearance object:
    // sizes clamped, unknown names as defaults; a non-number size is a
    // FormatError.
    [[nodiscard]] static ChatStyle fromJson(const J &j);
    // The chat-style keys whose values differ from the defaults.
    [[nodiscard]] Json toJson() const;
    // No clamping.
    [[nodiscard]] ChatStyle copyWith(const Changes &changes) const;
    // "sans-serif" for the desktop's font, else the font's family.
    [[nodiscard]] QString fontFamily() const;
    // A message's time on this style's clock.
    [[nodiscard]] QString time(qint64 ms) const;

    friend bool operator==(const ChatStyle &, const ChatStyle &) = default;
};

[[nodiscard]] size_t qHash(const ChatStyle &style, size_t seed = 0);

} // namespace tazu
