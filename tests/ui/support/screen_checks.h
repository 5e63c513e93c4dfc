#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>

#include <functional>

class QWidget;

namespace tazu::test {

// One text a widget drew: where it landed, the clip it was drawn in, its
// pen and font.
struct DrawnText {
    QString text;
    QRectF box;
    QRectF clip;
    QColor colour;
    QFont font;
};

// Every text `widget` and its children draw, recorded instead of painted.
[[nodiscard]] QList<DrawnText> recordTexts(QWidget &widget);
// The texts of the snack bar over `place`'s window, joined by blanks; "" when none shows.
[[nodiscard]] QString snackText(QWidget &place);
// The WCAG contrast ratio of two opaque colours.
[[nodiscard]] double contrast(QRgb a, QRgb b);
// The colour most of the box's pixels have: the background under a text.
[[nodiscard]] QRgb dominant(const QImage &image, const QRect &box);
// `text` blended over `background` by its opacity.
[[nodiscard]] QRgb over(const QColor &text, QRgb background);
// The per-channel difference that still counts as the same pixel: the raster
// engine picks its blending code by processor, so anti-aliased edges and
// gradients come out a shade apart from one machine to the next.
inline constexpr int kRasterShade = 8;
// How many pixels of two pictures of one size differ by more than
// `tolerance` in any channel, alpha included (compared premultiplied, so
// fully transparent pixels are equal whatever colour they carry).
[[nodiscard]] qint64 differingPixels(const QImage &a, const QImage &b, int tolerance = kRasterShade);
// Writes `now` to `path` when TAZU_WRITE_SCREENS is set (under Xvfb), then
// expects the committed picture there to match it but for 1/500 of its pixels.
void checkScreen(const QImage &now, const QString &path);
// `now` with `area` taken from the committed picture at `path` (unless
// pictures are being written, or the sizes differ): for a part whose
// pixels change from run to run, such as a server's port in a QR code or
// a decoded video frame, which the test checks by other means.
[[nodiscard]] QImage withCommittedArea(QImage now, const QRect &area, const QString &path);
// Sends a Leave to every widget under `root` that `which` picks, so that no
// hover shows in a shot. A Leave can delete other widgets of the list (a
// tooltip, say): each is looked at only while it still lives.
void sendLeave(QWidget &root, const std::function<bool(QWidget &)> &which);

} // namespace tazu::test
