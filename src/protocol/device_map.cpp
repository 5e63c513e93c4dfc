#include "protocol/device_map.h"

#include "util/error.h"

#include <QHash>

#include <charconv>

namespace tazu {

namespace {

QString pathOf(const std::string &key) {
    return QStringLiteral("devices.") + jsonString(key);
}

qint64 userIdOf(const std::string &key) {
    qint64 id = 0;
    const char *end = key.data() + key.size();
    const auto [stop, error] = std::from_chars(key.data(), end, id, 10);
    if (key.empty() || error != std::errc() || stop != end) {
        throw FormatError(QStringLiteral("поле %1: ожидался id пользователя").arg(pathOf(key)));
    }
    return id;
}

QList<qint64> deviceIdsOf(const std::string &key, const Json &value) {
    if (value.is_null()) {
        return {};
    }
    if (!value.is_array()) {
        throw FormatError(QStringLiteral("поле %1: ожидался список").arg(pathOf(key)));
    }
    QList<qint64> ids;
    ids.reserve(static_cast<qsizetype>(value.size()));
    for (const Json &element : value) {
        const auto id = jsonWholePart(element);
        if (!id) {
            throw FormatError(QStringLiteral("поле %1: ожидались числа").arg(pathOf(key)));
        }
        ids.append(*id);
    }
    return ids;
}

} // namespace

DeviceMap parseDeviceMap(const std::optional<Json> &value) {
    DeviceMap out;
    if (!value || !value->is_object()) {
        return out;
    }
    QHash<qint64, qsizetype> placeOf;
    for (const auto &[key, list] : value->items()) {
        const qint64 userId = userIdOf(key);
        auto ids = deviceIdsOf(key, list);
        // "5" and "05" name one user: the later list wins, the first place stays.
        if (const auto place = placeOf.constFind(userId); place != placeOf.cend()) {
            out[*place].deviceIds = std::move(ids);
        } else {
            placeOf.insert(userId, out.size());
            out.append(DeviceMapEntry{userId, std::move(ids)});
        }
    }
    return out;
}

} // namespace tazu
