/*
 * Makes flat pictures in memory, answers for the file dialog with a fixed path, and reads back the
 * texts that a widget, or the snack bar over it, draws.
 */
#include "sticker_world.h"

#include "ui/support/screen_checks.h"

#include "app/ui/kit/snack_bar_host.h"

#include <QBuffer>

namespace tazu::test {

namespace {

QCoro::Task<std::optional<QString>> answer(std::optional<QString> path) {
    co_return path;
}

} // namespace

QByteArray pictureBytes(QSize size, QRgb colour, const char *format) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return out;
}

StickerPicker pickerOf(std::optional<QString> path) {
    // The path is captured by value, so every call of the same picker gives the same answer.
    return [path](QWidget &) { return answer(path); };
}

QString drawnText(QWidget &widget) {
    QStringList texts;
    for (const DrawnText &t : recordTexts(widget)) {
        texts.append(t.text);
    }
    return texts.join(QLatin1Char(' '));
}

QString snackOver(QWidget &place) {
    QWidget *bar = SnackBarHost::of(place).current();
    return bar ? drawnText(*bar) : QString();
}

} // namespace tazu::test
