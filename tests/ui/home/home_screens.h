#pragma once

#include "home_world.h"
#include "ui/support/screen_checks.h"

namespace tazu::test {

enum class Mode { light, dark };

// docs/screens/<name>-light.png or -dark.png in the source tree.
[[nodiscard]] QString screenPath(const char *name, Mode mode);
// No text is cut and body text stands out from its background; white texts are
// exempt, as they stand on the fixed colours of avatars, badges, swipes and the drawer's header,
// and so are texts in the `fixed` colours.
void expectReadable(QWidget &widget, const QImage &shot, const QList<QRgb> &fixed = {});
// `page` in `window`, both `size`, grabbed at rest: the pointer in the
// bottom right corner, no hover left behind and no focus ring.
[[nodiscard]] QImage restingShot(QWidget &window, QWidget &page, QSize size);

} // namespace tazu::test
