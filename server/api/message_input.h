#pragma once

#include "store/message_store.h"

namespace tazu {
class J;
} // namespace tazu

namespace tazu::server {

// The checked parts of a send or edit request; every refusal is 400 naming
// the field, an oversized body 413.
class MessageInput final {
public:
    MessageInput() = delete;

    // {body, keys, history, mentions?}
    [[nodiscard]] static SealedVersion version(const J &body);
    // 1 to 64 characters.
    [[nodiscard]] static QString clientId(const J &body);
    // A history record: 61 bytes of format 1.
    [[nodiscard]] static QByteArray historyRecord(const J &object, std::string_view key);
    // A key envelope that opens a new session ("TS" 1 2): the answer to a gap report.
    [[nodiscard]] static bool isPreKeyEnvelope(const QByteArray &envelope);
};

} // namespace tazu::server
