#pragma once

#include "protocol/j.h"
#include "util/error.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <string_view>

namespace tazu {

// Typed reads over one JSON object of message content. Absent and null keys
// read as none; a value of the wrong type is a FormatError naming the key.
// Numbers "taken as integers" drop any fraction, as the content format says,
// but one outside the signed 64-bit range is refused.
class ContentReader final {
public:
    // Refuses anything but an object; `path` prefixes the key names in errors.
    ContentReader(const Json &map, QString path);

    [[nodiscard]] QString str(std::string_view key) const;
    [[nodiscard]] std::optional<QString> strOrNone(std::string_view key) const;
    [[nodiscard]] qint64 integer(std::string_view key) const;
    [[nodiscard]] std::optional<qint64> intOrNone(std::string_view key) const;
    // As intOrNone, and below 0 is refused.
    [[nodiscard]] std::optional<qint64> countOrNone(std::string_view key) const;
    [[nodiscard]] qint64 count(std::string_view key) const;
    // A finite real of at least 0.
    [[nodiscard]] std::optional<double> secondsOrNone(std::string_view key) const;
    [[nodiscard]] QByteArray bytes(std::string_view key) const;
    [[nodiscard]] std::optional<QByteArray> bytesOrNone(std::string_view key) const;

    [[nodiscard]] FormatError error(std::string_view key, const QString &what) const;

private:
    [[nodiscard]] QString _p(std::string_view key) const;

    const Json &_map;
    QString _path;
};

} // namespace tazu
