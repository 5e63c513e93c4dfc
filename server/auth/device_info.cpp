/*
 * Reads a new session's device name and platform from JSON, trims both and reports a bad one by
 * its path.
 */
#include "auth/device_info.h"

#include "api/api_errors.h"
#include "api/input_rules.h"
#include "protocol/j.h"

namespace tazu::server {

namespace {

constexpr qsizetype kMaxText = 64;

QString boundedText(const J &object, std::string_view key) {
    const QString text = object.str(key).trimmed();
    // Measured after trimming, so spaces alone fail. QString counts UTF-16 units, so many emoji
    // take two.
    if (text.isEmpty() || text.size() > kMaxText) {
        throw errors::badField(InputRules::pathOf(object, key));
    }
    return text;
}

} // namespace

SessionDeviceInfo SessionDeviceInfo::read(const J &object) {
    return SessionDeviceInfo{boundedText(object, "name"), boundedText(object, "platform")};
}

} // namespace tazu::server
