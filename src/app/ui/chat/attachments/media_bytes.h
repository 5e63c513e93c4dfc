#pragma once

#include "app/data/media_ref.h"

#include <QByteArray>
#include <QCoroTask>

#include <optional>

namespace tazu {

class Providers;

// The local bytes of a message still being sent, else the media as the
// media service fetches it.
QCoro::Task<QByteArray> localOrFetched(Providers &providers, MediaRef ref, std::optional<QByteArray> local);

} // namespace tazu
