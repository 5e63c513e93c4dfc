/*
 * Turns plain chat, user and typing values into the Russian texts and menu entries of a
 * conversation page. The functions hold no state and read no clock: the caller passes the time as
 * epoch milliseconds, so calls made for one decision should share a single value. closedNote and
 * closedNoteChangesIn belong together, one giving the text and the other how long it may stay
 * before being worked out again.
 */
#include "app/ui/chat/page/chat_page_values.h"

#include "app/data/fmt.h"

#include <algorithm>

namespace tazu {

namespace {

// The instant the group screens silence a member with "for ever".
constexpr qint64 kSilencedForEver = 253'402'300'799'000;
// The silence timer steps at most a day at a time.
constexpr qint64 kDayMs = 86'400'000;

QString typingText(const TypingInfo &typing) {
    // A kind other than voice or video falls through to the general typing text.
    if (typing.kind == u"voice") {
        return QStringLiteral("записывает голосовое…");
    }
    if (typing.kind == u"video") {
        return QStringLiteral("записывает кружок…");
    }
    return QStringLiteral("печатает…");
}

} // namespace

QString chatTitle(const ChatDto &chat, bool saved, const std::optional<UserPublic> &peer) {
    if (saved) {
        return QStringLiteral("Избранное");
    }
    if (chat.isGroup()) {
        return chat.title && !chat.title->isEmpty() ? *chat.title : QStringLiteral("Группа");
    }
    return peer ? peer->displayName : QStringLiteral("Чат");
}

// The first matching case wins: typing hides everything else, then come the saved chat, the group
// counts and the peer's presence. A private chat without a peer gets an empty line.
StatusLine statusLine(const StatusInput &in) {
    const bool group = in.chat.isGroup();
    if (in.typing) {
        if (group) {
            return {in.typistName.value_or(QStringLiteral("Кто-то")) + u' ' + typingText(*in.typing), true};
        }
        return {typingText(*in.typing), true};
    }
    if (in.saved) {
        return {QStringLiteral("Заметки, ссылки и файлы"), false};
    }
    if (group) {
        QString text = Fmt::members(in.chat.memberIds.size());
        if (in.othersOnline > 0) {
            text += QStringLiteral(", %1 в сети").arg(in.othersOnline);
        }
        return {text, false};
    }
    if (!in.peer) {
        return {};
    }
    return {Fmt::presence(*in.peer, in.presenceKnown), in.presenceKnown && in.peer->online};
}

QString closedNote(const ChatDto &chat, qint64 nowMs) {
    // A silence that has run out, or was never set, can't be the reason for the note, so the
    // group's posting rule is named instead.
    if (nowMs >= chat.silencedUntil) {
        return QStringLiteral("Писать здесь могут только админы");
    }
    if (chat.silencedUntil >= kSilencedForEver) {
        return QStringLiteral("Вас заглушили в этой группе");
    }
    // The day is left out when the silence ends today, so the note shows a bare time.
    const QString until = Fmt::sameDay(chat.silencedUntil, nowMs)
                              ? Fmt::time(chat.silencedUntil)
                              : Fmt::dayHeader(chat.silencedUntil) + QStringLiteral(", ") + Fmt::time(chat.silencedUntil);
    return QStringLiteral("Вас заглушили до ") + until;
}

std::optional<std::chrono::milliseconds> closedNoteChangesIn(const ChatDto &chat, qint64 nowMs) {
    if (nowMs >= chat.silencedUntil || chat.silencedUntil >= kSilencedForEver) {
        return std::nullopt;
    }
    // The end lies ahead, so the unsigned difference is exact even for a clock at the 64-bit limit.
    const quint64 left = quint64(chat.silencedUntil) - quint64(nowMs);
    // With three days left, 259,200,000 ms, this returns 86,400,000. The caller has to ask again
    // after that step, as the note may not have changed yet. The cap also makes the cast back to a
    // signed value lossless.
    return std::chrono::milliseconds(qint64(std::min(left, quint64(kDayMs))));
}

QList<ChatMenuEntry> chatMenuEntries(const ChatDto &chat, bool saved, bool videoCall, qint64 nowMs) {
    using Kind = ChatMenuEntry::Kind;
    using std::chrono::seconds;
    const QString background = QStringLiteral("Фон чата");
    QList<ChatMenuEntry> entries;
    if (videoCall) {
        entries.append({Kind::videoCall, QStringLiteral("Видеозвонок"), std::nullopt});
    }
    if (saved) {
        entries.append({Kind::background, background, std::nullopt});
        return entries;
    }
    // A running mute offers just the unmute entry, whose zero duration differs from the empty one
    // of the entry that mutes for ever.
    if (nowMs < chat.mutedUntil) {
        entries.append({Kind::mute, QStringLiteral("Включить уведомления"), std::chrono::milliseconds(0)});
    } else {
        entries.append({Kind::mute, QStringLiteral("Без звука на час"), seconds(3600)});
        entries.append({Kind::mute, QStringLiteral("Без звука на 8 часов"), seconds(28800)});
        entries.append({Kind::mute, QStringLiteral("Без звука на 2 дня"), seconds(172800)});
        entries.append({Kind::mute, QStringLiteral("Без звука навсегда"), std::nullopt});
    }
    entries.append({Kind::divider, {}, std::nullopt});
    entries.append({Kind::background, background, std::nullopt});
    return entries;
}

QString replyTitle(bool repliedMine, bool group, const std::optional<UserPublic> &peer) {
    if (repliedMine) {
        return QStringLiteral("Ответ себе");
    }
    const QString title = QStringLiteral("Ответ ");
    return group || !peer ? title : title + peer->displayName;
}

} // namespace tazu
