#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace tazu {

// Light markup found on the fly in message texts: web links, "@name"
// mentions and "||spoiler||" parts. Positions and lengths count UTF-16 code
// units, the unit of the user interface's text positions.

struct TextLink final {
    qsizetype start = 0;
    qsizetype length = 0;
    QString url; // as written

    bool operator==(const TextLink &) const = default;
};

struct TextMention final {
    qsizetype start = 0;  // the "@"
    qsizetype length = 0; // the "@" and the name
    QString username;     // lower-cased

    bool operator==(const TextMention &) const = default;
};

// The "@" and name being typed at the cursor.
struct MentionTail final {
    qsizetype start = 0; // the "@"
    qsizetype end = 0;   // end of the name around the cursor
    QString query;       // between the "@" and the cursor

    bool operator==(const MentionTail &) const = default;
};

struct SpoilerPart final {
    bool hidden = false;
    QString text; // without markers

    bool operator==(const SpoilerPart &) const = default;
};

struct MentionReplacement final {
    qsizetype cursor = 0;
    QString text;

    bool operator==(const MentionReplacement &) const = default;
};

// Links starting with http:// or https:// at a word boundary, trailing
// punctuation and unbalanced closing brackets cut.
[[nodiscard]] QList<TextLink> findLinks(const QString &text);

// "@name" after the text start or a blank, with a valid username.
[[nodiscard]] QList<TextMention> findMentions(const QString &text);
// As findMentions, for a piece of a text; an "@" at the start of a piece that
// does not begin the text is not taken as being at the text start.
[[nodiscard]] QList<TextMention> findMentionsInPart(const QString &part, bool atTextStart);
[[nodiscard]] bool textMentionsUser(const QString &text, const QString &username);
// Lower-cased usernames to notify, first occurrence each, at most 16.
[[nodiscard]] QStringList mentionUsernames(const QString &text);

[[nodiscard]] std::optional<MentionTail> mentionTailAt(const QString &text, qsizetype cursor);
// Puts "@username" in place of the mention being typed at the cursor.
[[nodiscard]] MentionReplacement replaceMentionTail(const QString &text, qsizetype cursor, const QString &username);

// At most this many suggestions, in the given order: all with an empty
// query, else those whose lower-cased username begins with the query.
constexpr qsizetype kMaxMentionMatches = 6;

template <typename T, typename UsernameOf>
[[nodiscard]] QList<T> mentionMatches(const QList<T> &candidates, const QString &query, UsernameOf usernameOf) {
    const QString q = query.toLower();
    QList<T> out;
    for (const T &candidate : candidates) {
        if (out.size() >= kMaxMentionMatches) {
            break;
        }
        if (q.isEmpty() || QString(usernameOf(candidate)).toLower().startsWith(q)) {
            out.append(candidate);
        }
    }
    return out;
}

[[nodiscard]] QList<SpoilerPart> splitSpoilers(const QString &text);
// Hidden parts shown as 3 to 8 "▒", for previews and notifications.
[[nodiscard]] QString hideSpoilers(const QString &text);
// The text without spoiler markers.
[[nodiscard]] QString unwrapSpoilers(const QString &text);

} // namespace tazu
