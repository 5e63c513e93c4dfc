#include "app/data/message_search.h"

#include "app/data/chat_message.h"
#include "app/data/text_markup.h"

#include <QRegularExpression>

#include <algorithm>

namespace tazu {

namespace {

const QRegularExpression &whiteSpaceRuns() {
    static const QRegularExpression kRuns(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    return kRuns;
}

bool admits(MessageFilter filter, const QString &kind, const QString &text) {
    switch (filter) {
    case MessageFilter::all:
        return kind != QLatin1String("system") && kind != QLatin1String("wallpaper");
    case MessageFilter::media:
        return kind == QLatin1String("photo") || kind == QLatin1String("video") || kind == QLatin1String("circle");
    case MessageFilter::files:
        return kind == QLatin1String("file") || kind == QLatin1String("p2p");
    case MessageFilter::links:
        return !findLinks(text).isEmpty();
    case MessageFilter::voice:
        break;
    }
    return kind == QLatin1String("voice");
}

// The name of the attached or offered file, or empty.
QString fileName(const ChatMessage &message) {
    if (const auto media = message.media()) {
        return media->name;
    }
    if (const auto offer = message.content->p2p()) {
        return offer->name;
    }
    return {};
}

} // namespace

MessageSearch::MessageSearch(const QString &query, MessageFilter filter)
    : _words(normalize(query).split(whiteSpaceRuns(), Qt::SkipEmptyParts)), _filter(filter) {}

QString MessageSearch::normalize(const QString &text) {
    QString out = text.toLower();
    out.replace(QChar(u'ё'), QChar(u'е'));
    return out;
}

bool MessageSearch::matches(const ChatMessage &message) const {
    if (message.deleted || message.vanishing || !message.content || message.id == 0) {
        return false;
    }
    const QString text = unwrapSpoilers(message.content->text());
    if (!admits(_filter, message.content->kind(), text)) {
        return false;
    }
    const QString haystack = normalize(text + QLatin1Char(' ') + fileName(message));
    return std::all_of(_words.begin(), _words.end(),
                       [&haystack](const QString &word) { return haystack.contains(word); });
}

} // namespace tazu
