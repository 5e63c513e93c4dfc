#include "app/ui/widgets/qr_code.h"

#include <QPainter>

#include <qrencode.h>

#include <cstdio>
#include <memory>

namespace tazu {

namespace {

struct CodeFree final {
    void operator()(QRcode *code) const { QRcode_free(code); }
};

// The dark modules of `text`'s code, each row's runs merged into one
// rectangle, on a grid of one unit per module; no path when it fits no code.
QPainterPath modulesOf(const QString &text, int &side) {
    side = 0;
    const QByteArray utf8 = text.toUtf8();
    // Version 0 lets the library choose the smallest that holds the text;
    // the level is named because a literal 0 would mean L.
    const std::unique_ptr<QRcode, CodeFree> code(QRcode_encodeString(utf8.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1));
    if (!code) {
        std::fprintf(stderr, "QR-код: текст в %lld байт не помещается ни в один код\n",
                     static_cast<long long>(utf8.size()));
        return {};
    }
    side = code->width;
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    for (int y = 0; y < side; ++y) {
        const unsigned char *row = code->data + static_cast<std::ptrdiff_t>(y) * side;
        for (int x = 0; x < side;) {
            // Bit 0 of each byte is the module's colour; the rest are the library's marks.
            if ((row[x] & 1) == 0) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < side && (row[x] & 1) != 0) {
                ++x;
            }
            path.addRect(start, y, x - start, 1);
        }
    }
    return path;
}

} // namespace

QrCode::QrCode(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("qrCode"));
    setFixedSize(_side, _side);
}

void QrCode::setText(const QString &text) {
    if (text == _text) {
        return;
    }
    _text = text;
    _modules = 0;
    _path = text.isEmpty() ? QPainterPath() : modulesOf(text, _modules);
    update();
}

void QrCode::setSide(int px) {
    _side = px;
    setFixedSize(px, px);
    update();
}

void QrCode::setMargin(int px) {
    _margin = px;
    update();
}

void QrCode::setColour(const QColor &colour) {
    _colour = colour;
    update();
}

void QrCode::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    if (_modules == 0) {
        return;
    }
    const double inner = _side - 2.0 * _margin;
    if (inner <= 0) {
        return;
    }
    // One path filled without smoothing: neighbouring modules share their
    // edges exactly, so no hairline gaps show between them.
    painter.translate(_margin, _margin);
    painter.scale(inner / _modules, inner / _modules);
    painter.fillPath(_path, _colour);
}

} // namespace tazu
