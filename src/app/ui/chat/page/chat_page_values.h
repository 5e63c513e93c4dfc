#pragma once

#include "app/state/typing_indicators.h"
#include "protocol/chat_dto.h"
#include "protocol/user_public.h"

#include <QList>
#include <QString>

#include <chrono>
#include <optional>

namespace tazu {

// What the conversation page shows, derived from the models' values alone
// so that each can be checked apart from the widgets.

// The header's title.
[[nodiscard]] QString chatTitle(const ChatDto &chat, bool saved, const std::optional<UserPublic> &peer);

struct StatusLine final {
    QString text;
    // In the theme's primary colour (someone types, the peer is online).
    bool primary = false;
};

struct StatusInput final {
    const ChatDto &chat;
    bool saved = false;
    std::optional<UserPublic> peer;
    std::optional<TypingInfo> typing;
    // The typist's cached name in a group, if known.
    std::optional<QString> typistName;
    // Members other than me cached as online.
    int othersOnline = 0;
    // The peer's online mark is current.
    bool presenceKnown = true;
};

[[nodiscard]] StatusLine statusLine(const StatusInput &in);

// The note in place of the composer where I may not post.
[[nodiscard]] QString closedNote(const ChatDto &chat, qint64 nowMs);
// When the note's text next changes by itself (the silence ends), for a
// timer: none when it never does.
[[nodiscard]] std::optional<std::chrono::milliseconds> closedNoteChangesIn(const ChatDto &chat, qint64 nowMs);

// One entry of the chat menu.
struct ChatMenuEntry final {
    enum class Kind { videoCall, mute, background, divider };
    Kind kind = Kind::mute;
    QString label;
    // For a mute: none mutes for ever, zero unmutes.
    std::optional<std::chrono::milliseconds> duration;
};

[[nodiscard]] QList<ChatMenuEntry> chatMenuEntries(const ChatDto &chat, bool saved, bool videoCall, qint64 nowMs);

// The composer banner's title for a reply.
[[nodiscard]] QString replyTitle(bool repliedMine, bool group, const std::optional<UserPublic> &peer);

} // namespace tazu
