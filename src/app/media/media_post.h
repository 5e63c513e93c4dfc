#pragma once

#include "app/net/api.h"

#include <QCoroTask>
#include <QPointer>

namespace tazu {

// Posts a media body and gives the new media id. The id is outside input
// that becomes a URL path and a cache file name, so only a real media id is
// taken.
QCoro::Task<QString> postMedia(QPointer<Api> api, QByteArray body, Api::Query query, Api::Progress progress);

} // namespace tazu
