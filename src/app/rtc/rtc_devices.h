#pragma once

#include "app/rtc/rtc_types.h"

#include <QList>
#include <QString>

#include <optional>

struct _GstElement;

namespace tazu::rtc {

// The capture and output devices the device monitor knows. Probing may
// wait on the sound server: call these off the event loop. Listing opens
// no device.
[[nodiscard]] QList<RtcDevice> listDevices();

// A device's element, not yet started (floating), and the id it was opened
// by; the id is empty when no device was listed and the plain element of
// the kind stands in.
struct OpenedDevice {
    _GstElement *element = nullptr;
    QString deviceId;
};

// The device of `kind` ("audioinput" or "videoinput") with `deviceId` when it
// is present, else the one marked as default, else `pulsesrc` or `v4l2src`.
[[nodiscard]] OpenedDevice openInput(const QString &kind, const std::optional<QString> &deviceId);

// The output device `deviceId`'s element, named `name`; null when no such
// output is listed.
[[nodiscard]] _GstElement *openOutput(const QString &deviceId, const char *name);

} // namespace tazu::rtc
