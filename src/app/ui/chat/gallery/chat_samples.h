#pragma once

#include "app/data/call_info.h"
#include "app/data/chat_message.h"
#include "app/data/media_ref.h"
#include "app/data/message_content.h"
#include "app/data/p2p_file_info.h"

namespace tazu::ChatSamples {

// Messages of one fixed day, for the gallery and the bubble tests.

// 12 December 2026 at hh:mm, local time.
[[nodiscard]] qint64 at(int hour, int minute);
[[nodiscard]] ChatMessage message(qint64 senderId, MessageContent content, int hour = 9, int minute = 41);
[[nodiscard]] ChatMessage text(qint64 senderId, const QString &text, int hour = 9, int minute = 41);
// A complete reference, as a peer sends it.
[[nodiscard]] MediaRef media(const QString &name, qint64 size, std::optional<qint64> w = std::nullopt,
                             std::optional<qint64> h = std::nullopt);
[[nodiscard]] MessageContent withMedia(const QString &kind, const MediaRef &ref, const QString &caption = {});
[[nodiscard]] MessageContent call(const CallInfo &info);
[[nodiscard]] MessageContent transfer(const P2pFileInfo &info);
// A theme as it is shared; `readable` false sends one that cannot be read.
[[nodiscard]] MessageContent theme(const QString &name, bool readable = true);
[[nodiscard]] MessageContent forwarded(const QString &text, const QString &author);

} // namespace tazu::ChatSamples
