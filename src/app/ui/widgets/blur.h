#pragma once

#include <QImage>

namespace tazu {

// The picture blurred as by a Gaussian of `sigma` pixels in both directions
// (three box passes each way), its edges clamped; premultiplied ARGB. A
// sigma of 0 or less gives the picture unchanged.
[[nodiscard]] QImage blurred(const QImage &image, double sigma);
// Lays black at `share` (0..1) opacity over the whole picture.
void darken(QImage &image, double share);

} // namespace tazu
