#pragma once

#include <QString>

#include <optional>

class QImage;
class QWidget;

namespace tazu::test {

// What a QR reader finds in a picture.
struct QrReading final {
    QString text;
    // The error correction level: "L", "M", "Q" or "H".
    QString level;
};

// Reads the first QR code in the picture, or none.
[[nodiscard]] std::optional<QrReading> readQr(const QImage &image);
// Reads the QR code drawn by the widget (grabbed at its own size), or none.
[[nodiscard]] std::optional<QrReading> readQr(QWidget &widget);

} // namespace tazu::test
