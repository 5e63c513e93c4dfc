#pragma once

#include "app/ui/widgets/pictures/picture_kind.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace tazu {

// Asks the user for one picture file under a title: its path, or none when cancelled.
using PicturePicker = std::function<QCoro::Task<std::optional<QString>>(QWidget &parent, QString title)>;

// The desktop's file dialog offering pictures, GIFs and videos.
[[nodiscard]] PicturePicker desktopPicturePicker();

// A picked file as far as it was read. A file of no known kind, and a GIF or
// video over kMaxMotionBytes, is judged by its first bytes and its size
// alone: its bytes stay empty.
struct PickedPicture {
    std::optional<PictureKind> kind;
    qint64 size = 0;
    QByteArray bytes;

    [[nodiscard]] bool tooLarge() const { return kind && *kind != PictureKind::image && size > kMaxMotionBytes; }
};

// Reads a regular file off the event loop; anything else (a folder, a FIFO,
// a device, a missing file) fails with a TazuError.
[[nodiscard]] QCoro::Task<PickedPicture> readPickedPicture(QString path);

} // namespace tazu
