/*
 * Reads, writes, tidies and matches keyword alarm rules, holding no state of its own. Decoding
 * drops what it cannot read, so one damaged entry does not cost the others; encoding writes the
 * list as it is given, so limits apply only when the list was passed through the sanitizing step
 * first. Matching trims and normalizes both sides at the moment of comparison and therefore also
 * works on rules that were stored untidied.
 */
#include "app/notify/alarm.h"

#include <QUrl>

namespace tazu {

namespace {

constexpr qsizetype kMaxRules = 20;
constexpr qsizetype kMaxKeyword = 64;

QString withoutTrailingSlashes(QString text) {
    while (text.endsWith(QLatin1Char('/'))) {
        text.chop(1);
    }
    return text;
}

// The first `kMaxKeyword` code units, one fewer when the cut would split a
// surrogate pair, so the stored text stays valid.
QString cutKeyword(const QString &keyword) {
    if (keyword.size() <= kMaxKeyword) {
        return keyword;
    }
    // With a surrogate pair at indexes 63 and 64 the text is cut to 63 units; otherwise to 64.
    const qsizetype end = keyword.at(kMaxKeyword - 1).isHighSurrogate() ? kMaxKeyword - 1 : kMaxKeyword;
    return keyword.left(end);
}

} // namespace

std::optional<AlarmRule> AlarmRule::tryFrom(const Json &value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    const Json *server = jsonField(value, "server");
    const Json *keyword = jsonField(value, "keyword");
    const Json *userId = jsonField(value, "userId");
    if (server == nullptr || !server->is_string() || keyword == nullptr || !keyword->is_string() ||
        userId == nullptr) {
        return std::nullopt;
    }
    // A number outside the signed 64-bit range cannot name a user.
    const std::optional<qint64> id = jsonWholePart(*userId);
    if (!id) {
        return std::nullopt;
    }
    AlarmRule rule{.server = jsonString(server->get<std::string>()),
                   .userId = *id,
                   .keyword = jsonString(keyword->get<std::string>()),
                   .sound = std::nullopt};
    const Json *sound = jsonField(value, "sound");
    // A missing, empty or non-string sound leaves the field unset and does not reject the rule.
    if (sound != nullptr && sound->is_string() && !sound->get<std::string>().empty()) {
        rule.sound = jsonString(sound->get<std::string>());
    }
    return rule;
}

Json AlarmRule::toJson() const {
    Json object{{"server", jsonKey(server)}, {"userId", userId}, {"keyword", jsonKey(keyword)}};
    if (sound) {
        object["sound"] = jsonKey(*sound);
    }
    return object;
}

QList<AlarmRule> decodeAlarmRules(const QString &text) {
    QList<AlarmRule> rules;
    const QByteArray bytes = text.toUtf8();
    // The last argument turns exceptions off: broken text parses to a discarded value, which is
    // not an array and so gives an empty list.
    const Json stored = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (!stored.is_array()) {
        return rules;
    }
    for (const Json &value : stored) {
        if (auto rule = AlarmRule::tryFrom(value)) {
            rules.append(std::move(*rule));
        }
    }
    return rules;
}

QString encodeAlarmRules(const QList<AlarmRule> &rules) {
    Json array = Json::array();
    for (const AlarmRule &rule : rules) {
        array.push_back(rule.toJson());
    }
    return QString::fromUtf8(jsonText(array));
}

QList<AlarmRule> sanitizeAlarmRules(const QList<AlarmRule> &rules) {
    QList<AlarmRule> kept;
    for (const AlarmRule &rule : rules) {
        // The cap counts kept rules, not read ones: of 25 rules whose first 5 have blank keywords,
        // the other 20 all stay.
        if (kept.size() == kMaxRules) {
            break;
        }
        const QString keyword = rule.keyword.trimmed();
        if (keyword.isEmpty()) {
            continue;
        }
        kept.append({.server = rule.server.trimmed(),
                      .userId = rule.userId,
                      .keyword = cutKeyword(keyword),
                      .sound = rule.sound});
    }
    return kept;
}

QString normalizeAlarmServer(const QString &text) {
    const QString bare = withoutTrailingSlashes(text.trimmed());
    if (bare.isEmpty()) {
        return {};
    }
    const QUrl url(bare);
    if (url.isValid() && !url.host().isEmpty()) {
        return withoutTrailingSlashes(url.toString());
    }
    return bare;
}

std::optional<AlarmRule> alarmHit(const QList<AlarmRule> &rules, const QString &server, qint64 senderId,
                                  const QString &text) {
    const QString current = normalizeAlarmServer(server);
    const QString lowered = text.toLower();
    for (const AlarmRule &rule : rules) {
        const QString keyword = rule.keyword.trimmed();
        // Every text contains the empty string, so without the first test a blank keyword would
        // fire on each message of that sender.
        if (!keyword.isEmpty() && rule.userId == senderId && normalizeAlarmServer(rule.server) == current &&
            lowered.contains(keyword.toLower())) {
            return rule;
        }
    }
    return std::nullopt;
}

} // namespace tazu
