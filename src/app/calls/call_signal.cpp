/*
 * Turns a call signal into a flat JSON map and back, and judges its age. The fields "k", "call"
 * and "ts" share one level with the kind's own fields, so both directions filter those names out
 * of the data. A map of the wrong shape throws FormatError, but an unknown kind passes, since
 * nothing here compares it with kinds().
 */
#include "app/calls/call_signal.h"

#include "util/error.h"

#include <cstdlib>

namespace tazu {

namespace {

QString textAt(const Json &map, const char *key) {
    const auto found = map.find(key);
    if (found == map.end() || !found->is_string()) {
        throw FormatError(QStringLiteral("поле %1 — не текст").arg(QLatin1String(key)));
    }
    return QString::fromStdString(found->get<std::string>());
}

} // namespace

// Data that is not an object becomes an empty one, so toJson can always walk it as key and value
// pairs.
CallSignal::CallSignal(QString kind, QString call, Json data, qint64 ts)
    : _kind(std::move(kind)), _call(std::move(call)), _data(data.is_object() ? std::move(data) : Json::object()),
      _ts(ts) {}

const QStringList &CallSignal::kinds() {
    static const QStringList all{
        QStringLiteral("offer"),  QStringLiteral("answer"),  QStringLiteral("ice"),   QStringLiteral("ringing"),
        QStringLiteral("reject"), QStringLiteral("hangup"),  QStringLiteral("handled"), QStringLiteral("media"),
        QStringLiteral("reoffer"), QStringLiteral("reanswer")};
    return all;
}

Json CallSignal::toJson() const {
    Json out = Json::object();
    for (const auto &[key, value] : _data.items()) {
        if (key != "k" && key != "call" && key != "ts") {
            out[key] = value;
        }
    }
    out["k"] = _kind.toStdString();
    out["call"] = _call.toStdString();
    out["ts"] = _ts;
    return out;
}

CallSignal CallSignal::fromJson(const Json &map) {
    if (!map.is_object()) {
        throw FormatError(QStringLiteral("сигнал — не объект"));
    }
    QString kind = textAt(map, "k");
    QString call = textAt(map, "call");
    const auto ts = map.find("ts");
    // A missing "ts" and one without a usable whole part both end as nullopt, and so in the same
    // error.
    const std::optional<qint64> whole = ts == map.end() ? std::nullopt : jsonWholePart(*ts);
    if (!whole) {
        throw FormatError(QStringLiteral("поле ts — не время"));
    }
    Json data = Json::object();
    for (const auto &[key, value] : map.items()) {
        if (key != "k" && key != "call" && key != "ts") {
            data[key] = value;
        }
    }
    return CallSignal(std::move(kind), std::move(call), std::move(data), *whole);
}

bool CallSignal::fresh(qint64 nowMs) const {
    // Computed without overflow: both lie in the signed 64-bit range.
    const bool ahead = _ts > nowMs;
    // Taking the smaller from the larger as unsigned gives the exact distance: _ts 1000 and nowMs
    // 121000 give 120000, still fresh, while nowMs 121001 gives 120001, which is not.
    const quint64 gap = ahead ? quint64(_ts) - quint64(nowMs) : quint64(nowMs) - quint64(_ts);
    return gap <= quint64(kFreshMs);
}

} // namespace tazu
