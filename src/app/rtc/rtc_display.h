#pragma once

#include "app/rtc/rtc_types.h"

#include <QList>
#include <QString>

#include <optional>

struct _GstElement;

namespace tazu {
class RtcMediaTrack;
}

namespace tazu::rtc {

// Screens and other programs' windows that can be shared, with thumbnails;
// X11 only (Qt cannot list other programs' windows): empty under any other
// platform. On the event loop.
[[nodiscard]] QList<RtcDisplaySource> displaySources();

// A source element showing `sourceId` (none: the first screen), floating;
// a StateError "NotFoundError: …" for an unknown source or off X11.
[[nodiscard]] _GstElement *displayElement(const std::optional<QString> &sourceId);

// Ends `track`, which shows the display source `sourceId`, once that source
// is a window that closed.
void watchDisplay(RtcMediaTrack &track, const QString &sourceId);

} // namespace tazu::rtc
