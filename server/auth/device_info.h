#pragma once

#include <QString>

namespace tazu {
class J;
} // namespace tazu

namespace tazu::server {

// The name and platform a client gives for a new session.
struct SessionDeviceInfo {
    QString name;
    QString platform;

    // Reads {name, platform}: texts of 1 to 64 characters; else 400.
    [[nodiscard]] static SessionDeviceInfo read(const J &object);
};

} // namespace tazu::server
