/*
 * Words a finished call for the chat and converts its record to and from JSON. The title depends
 * on the status and on which side is looking, while durationText formats seconds on its own.
 */
#include "app/data/call_info.h"

#include "app/data/content_reader.h"

namespace tazu {

QString CallInfo::title(bool mine) const {
    const QString noun = video ? QStringLiteral("видеозвонок") : QStringLiteral("звонок");
    if (status == QLatin1String("ended")) {
        return (mine ? QStringLiteral("Исходящий ") : QStringLiteral("Входящий ")) + noun;
    }
    if (status == QLatin1String("declined")) {
        return QStringLiteral("Отклонённый ") + noun;
    }
    if (status == QLatin1String("busy")) {
        // The caller reads that the line was busy; for the other side the same call is a missed
        // one.
        return mine ? QStringLiteral("Занято") : QStringLiteral("Пропущенный ") + noun;
    }
    if (status == QLatin1String("failed")) {
        return video ? QStringLiteral("Видеозвонок не состоялся") : QStringLiteral("Звонок не состоялся");
    }
    // Any other status lands here, "missed" and unknown ones alike.
    return (mine ? QStringLiteral("Отменённый ") : QStringLiteral("Пропущенный ")) + noun;
}

QString CallInfo::durationText(qint64 seconds) {
    constexpr qint64 kMinute = 60;
    constexpr qint64 kHour = 3600;
    const qint64 h = seconds / kHour;
    const qint64 m = (seconds % kHour) / kMinute;
    const qint64 s = seconds % kMinute;
    if (seconds < kMinute) {
        return QStringLiteral("%1 с").arg(seconds);
    }
    if (seconds < kHour) {
        return s == 0 ? QStringLiteral("%1 мин").arg(m) : QStringLiteral("%1 мин %2 с").arg(m).arg(s);
    }
    // From an hour on the seconds are dropped: 3725 gives h 1, m 2, s 5 and reads "1 ч 2 мин".
    return m == 0 ? QStringLiteral("%1 ч").arg(h) : QStringLiteral("%1 ч %2 мин").arg(h).arg(m);
}

CallInfo CallInfo::fromJson(const Json &map) {
    const ContentReader r(map, QStringLiteral("call"));
    CallInfo info;
    const Json *video = jsonField(map, "video");
    // A "video" that is not a boolean counts as false.
    info.video = video && video->is_boolean() && video->get<bool>();
    info.status = r.strOrNone("status").value_or(QStringLiteral("missed"));
    info.dur = r.intOrNone("dur").value_or(0);
    return info;
}

Json CallInfo::toJson() const {
    Json out = Json::object();
    out["video"] = video;
    out["status"] = status.toStdString();
    // Zero and negative lengths are left out, and fromJson reads the missing field back as 0.
    if (dur > 0) {
        out["dur"] = dur;
    }
    return out;
}

} // namespace tazu
