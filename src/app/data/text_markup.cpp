#include "app/data/text_markup.h"

#include "protocol/rules.h"

#include <QRegularExpression>

#include <algorithm>

namespace tazu {

namespace {

constexpr qsizetype kMinUsername = 5;
constexpr qsizetype kMaxUsername = 32;
constexpr qsizetype kMaxNotified = 16;
constexpr qsizetype kMinSpoilerBlocks = 3;
constexpr qsizetype kMaxSpoilerBlocks = 8;
const QString kMarker = QStringLiteral("||");
const QChar kSpoilerBlock(0x2592);

bool isAsciiLetter(char16_t u) {
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

bool isAsciiAlnum(char16_t u) {
    return isAsciiLetter(u) || (u >= u'0' && u <= u'9');
}

bool isNameChar(char16_t u) {
    return isAsciiAlnum(u) || u == u'_';
}

// Name characters, and above ASCII any cased letter (one whose upper- and
// lower-case forms differ).
bool isWordChar(char16_t u) {
    if (u < 128) {
        return isNameChar(u);
    }
    const QString c(QChar{u});
    return c.toUpper() != c.toLower();
}

// Ends a link.
bool isBlankA(char16_t u) {
    return u == u'\t' || u == u'\n' || u == u'\f' || u == u'\r' || u == u' ';
}

// Before a mention's "@" and after a completed mention.
bool isBlankB(char16_t u) {
    return u == u'\t' || u == u'\n' || u == u'\r' || u == u' ';
}

bool isUsername(QStringView name) {
    if (name.size() < kMinUsername || name.size() > kMaxUsername || !isAsciiLetter(name.front().unicode()) ||
        !isAsciiAlnum(name.back().unicode()) || name.contains(u"__")) {
        return false;
    }
    return std::all_of(name.begin(), name.end(), [](QChar c) { return isNameChar(c.unicode()); });
}

// "@" at the text start or after a blank B.
bool mentionMayStartAt(const QString &text, qsizetype at) {
    return at == 0 || isBlankB(text.at(at - 1).unicode());
}

// Where the scheme "http://" or "https://" (any letter case) at `at` ends, or 0.
qsizetype schemeEnd(const QString &text, qsizetype at) {
    const QStringView rest = QStringView(text).mid(at);
    for (const QLatin1StringView scheme : {QLatin1StringView("http://"), QLatin1StringView("https://")}) {
        if (rest.startsWith(scheme, Qt::CaseInsensitive)) {
            return at + scheme.size();
        }
    }
    return 0;
}

// The end of a link candidate after trailing punctuation and unbalanced
// closing brackets are cut. Bracket counts are kept as they change, so a
// long run of ")" costs linear time.
qsizetype trimmedEnd(const QString &text, qsizetype start, qsizetype end) {
    const QStringView candidate = QStringView(text).mid(start, end - start);
    qsizetype open = candidate.count(u'('), close = candidate.count(u')');
    qsizetype openSquare = candidate.count(u'['), closeSquare = candidate.count(u']');
    while (end > start) {
        const char16_t last = text.at(end - 1).unicode();
        if (QStringView(u".,:;!?").contains(QChar(last))) {
            --end;
        } else if (last == u')' && close > open) {
            --close;
            --end;
        } else if (last == u']' && closeSquare > openSquare) {
            --closeSquare;
            --end;
        } else {
            break;
        }
    }
    return end;
}

QString spoilerBlocks(const QString &hidden) {
    const qsizetype codePoints = hidden.toUcs4().size();
    return QString(std::clamp(codePoints, kMinSpoilerBlocks, kMaxSpoilerBlocks), kSpoilerBlock);
}

} // namespace

QList<TextLink> findLinks(const QString &text) {
    QList<TextLink> links;
    qsizetype lastEnd = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype afterScheme = schemeEnd(text, i);
        if (afterScheme == 0 || i < lastEnd || (i > 0 && isWordChar(text.at(i - 1).unicode()))) {
            continue;
        }
        qsizetype end = afterScheme;
        while (end < text.size() && !isBlankA(text.at(end).unicode())) {
            ++end;
        }
        end = trimmedEnd(text, i, end);
        if (end > afterScheme) {
            links.append(TextLink{i, end - i, text.mid(i, end - i)});
            lastEnd = end;
        }
    }
    return links;
}

QList<TextMention> findMentions(const QString &text) {
    QList<TextMention> mentions;
    qsizetype i = 0;
    while (i < text.size()) {
        if (!isNameChar(text.at(i).unicode())) {
            ++i;
            continue;
        }
        const qsizetype start = i;
        while (i < text.size() && isNameChar(text.at(i).unicode())) {
            ++i;
        }
        const QStringView name = QStringView(text).mid(start, i - start);
        if (start >= 1 && text.at(start - 1) == u'@' && mentionMayStartAt(text, start - 1) && isUsername(name)) {
            mentions.append(TextMention{start - 1, name.size() + 1, name.toString().toLower()});
        }
    }
    return mentions;
}

QList<TextMention> findMentionsInPart(const QString &part, bool atTextStart) {
    if (atTextStart) {
        return findMentions(part);
    }
    QList<TextMention> mentions = findMentions(QLatin1Char('.') + part);
    for (TextMention &mention : mentions) {
        mention.start -= 1;
    }
    return mentions;
}

bool textMentionsUser(const QString &text, const QString &username) {
    const QString name = Rules::normalizeUsername(username).toLower();
    if (Rules::usernameError(name)) {
        return false;
    }
    const QList<TextMention> mentions = findMentions(unwrapSpoilers(text));
    return std::any_of(mentions.begin(), mentions.end(),
                       [&name](const TextMention &mention) { return mention.username == name; });
}

QStringList mentionUsernames(const QString &text) {
    // "\s" written out as JavaScript knows it; PCRE's own class differs.
    static const QRegularExpression kMention(QStringLiteral(
        "(^|[\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}"
        "\\x{FEFF}])@([A-Za-z][A-Za-z0-9_]{3,30}[A-Za-z0-9])"));
    QStringList names;
    auto it = kMention.globalMatch(text);
    while (it.hasNext() && names.size() < kMaxNotified) {
        const QString name = it.next().captured(2);
        if (name.contains(QLatin1String("__"))) {
            continue;
        }
        const QString lower = name.toLower();
        if (!names.contains(lower)) {
            names.append(lower);
        }
    }
    return names;
}

std::optional<MentionTail> mentionTailAt(const QString &text, qsizetype cursor) {
    if (cursor < 0 || cursor > text.size()) {
        return std::nullopt;
    }
    qsizetype nameStart = cursor;
    while (nameStart > 0 && isNameChar(text.at(nameStart - 1).unicode())) {
        --nameStart;
    }
    if (nameStart < 1 || text.at(nameStart - 1) != u'@' || !mentionMayStartAt(text, nameStart - 1)) {
        return std::nullopt;
    }
    qsizetype end = cursor;
    while (end < text.size() && isNameChar(text.at(end).unicode())) {
        ++end;
    }
    const QStringView name = QStringView(text).mid(nameStart, end - nameStart);
    if (name.size() > kMaxUsername || name.contains(u"__") ||
        (!name.isEmpty() && !isAsciiLetter(name.front().unicode()))) {
        return std::nullopt;
    }
    return MentionTail{nameStart - 1, end, text.mid(nameStart, cursor - nameStart)};
}

MentionReplacement replaceMentionTail(const QString &text, qsizetype cursor, const QString &username) {
    const auto tail = mentionTailAt(text, cursor);
    const QString name = Rules::normalizeUsername(username);
    if (!tail || Rules::usernameError(name)) {
        return MentionReplacement{std::clamp<qsizetype>(cursor, 0, text.size()), text};
    }
    const bool followed = tail->end < text.size() && isBlankB(text.at(tail->end).unicode());
    const QString insertion = QLatin1Char('@') + name + (followed ? QString() : QStringLiteral(" "));
    QString out = text.left(tail->start) + insertion + text.mid(tail->end);
    const qsizetype newCursor = tail->start + insertion.size() + (followed ? 1 : 0);
    return MentionReplacement{std::min(newCursor, out.size()), std::move(out)};
}

QList<SpoilerPart> splitSpoilers(const QString &text) {
    QList<SpoilerPart> parts;
    QString plain;
    qsizetype scan = 0;
    while (true) {
        const qsizetype open = text.indexOf(kMarker, scan);
        if (open < 0) {
            break;
        }
        const qsizetype close = text.indexOf(kMarker, open + kMarker.size());
        if (close < 0) {
            break;
        }
        const qsizetype after = close + kMarker.size();
        if (close == open + kMarker.size()) {
            // Four bars in a row hide nothing: they stay as written.
            plain += QStringView(text).mid(scan, after - scan);
        } else {
            plain += QStringView(text).mid(scan, open - scan);
            if (!plain.isEmpty()) {
                parts.append(SpoilerPart{false, plain});
                plain.clear();
            }
            parts.append(SpoilerPart{true, text.mid(open + kMarker.size(), close - open - kMarker.size())});
        }
        scan = after;
    }
    plain += QStringView(text).mid(scan);
    if (!plain.isEmpty()) {
        parts.append(SpoilerPart{false, plain});
    }
    return parts;
}

QString hideSpoilers(const QString &text) {
    if (!text.contains(kMarker)) {
        return text;
    }
    QString out;
    for (const SpoilerPart &part : splitSpoilers(text)) {
        out += part.hidden ? spoilerBlocks(part.text) : part.text;
    }
    return out;
}

QString unwrapSpoilers(const QString &text) {
    if (!text.contains(kMarker)) {
        return text;
    }
    QString out;
    for (const SpoilerPart &part : splitSpoilers(text)) {
        out += part.text;
    }
    return out;
}

} // namespace tazu
