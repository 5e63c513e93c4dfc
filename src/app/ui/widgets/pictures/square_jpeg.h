#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QRectF>

#include <optional>

namespace tazu {

// The square still of an avatar: the crop (in image pixels) of the picture's
// first frame, else its centred square, drawn into side × side and prepared
// as a JPEG. The picture is the user's own, so it decodes at full size.
[[nodiscard]] QCoro::Task<QByteArray> squareJpeg(QByteArray bytes, std::optional<QRectF> crop, int side = 640);

} // namespace tazu
