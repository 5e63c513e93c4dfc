/*
 * Turns a picture into 8-bit grey and hands its pixels to ZXing, which looks for QR codes alone; a
 * widget is grabbed first and then read the same way.
 */
#include "ui/support/qr_decode.h"

#include <QImage>
#include <QWidget>

#include <ZXing/ReadBarcode.h>

namespace tazu::test {

std::optional<QrReading> readQr(const QImage &image) {
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    // The view borrows grey's pixels, so grey must outlive the read; bytesPerLine is passed
    // because QImage pads its rows.
    const ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum,
                                static_cast<int>(grey.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    const ZXing::Result result = ZXing::ReadBarcode(view, hints);
    if (!result.isValid()) {
        return std::nullopt;
    }
    return QrReading{QString::fromStdString(result.text()), QString::fromStdString(result.ecLevel())};
}

std::optional<QrReading> readQr(QWidget &widget) {
    return readQr(widget.grab().toImage());
}

} // namespace tazu::test
