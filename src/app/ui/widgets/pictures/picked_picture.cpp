/*
 * Lets the user choose a picture file and reads it on a worker, in two steps. The first few bytes
 * decide the kind; only a file that passes the kind and size checks is read to its end, from the
 * same open descriptor.
 */
#include "app/ui/widgets/pictures/picked_picture.h"

#include "app/media/local_files.h"
#include "app/ui/widgets/file_dialog.h"
#include "util/error.h"
#include "util/on_worker.h"

#include <QFileDialog>
#include <QPointer>

#include <cerrno>

#include <unistd.h>

namespace tazu {

namespace {

const QString kFilter = QStringLiteral("Картинки, GIF и видео (*.jpg *.jpeg *.png *.webp *.gif *.mp4 *.webm *.mov *.m4v)");
const QString kUnreadable = QStringLiteral("файл не прочитался");

QCoro::Task<std::optional<QString>> pickInDialog(QWidget &parent, QString title) {
    QPointer<QFileDialog> dialog(new QFileDialog(&parent, title));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(kFilter);
    return chosenInDialog(dialog);
}

// Fills `into` from the file's current offset; fewer bytes only at its end.
void readUpTo(int fd, QByteArray &into, qsizetype wanted) {
    qsizetype have = into.size();
    into.resize(wanted);
    while (have < wanted) {
        const ssize_t n = ::read(fd, into.data() + have, static_cast<size_t>(wanted - have));
        // A signal interrupted the read before any byte came: try again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw TazuError(kUnreadable);
        }
        if (n == 0) {
            break;
        }
        have += n;
    }
    // Drops the unfilled tail when the file ended early.
    into.resize(have);
}

PickedPicture readNow(const QString &path) {
    const auto opened = files::openRegular(path, files::Links::follow);
    if (!opened) {
        throw TazuError(kUnreadable);
    }
    const files::Fd fd(opened->first);
    PickedPicture picked;
    picked.size = opened->second;
    QByteArray bytes;
    readUpTo(fd.get(), bytes, kSniffBytes);
    picked.kind = sniffPicture(bytes);
    // An image passes whatever its size. A refused file keeps the size found on opening, so the
    // caller can tell why it was refused.
    if (!picked.kind || picked.tooLarge()) {
        return picked;
    }
    // Goes on after the sniffed bytes: of a 5000-byte file 12 are already in place and 4988 are
    // read now.
    readUpTo(fd.get(), bytes, picked.size);
    // The file may have become shorter since it was opened, so the size follows what was really
    // read.
    picked.size = bytes.size();
    picked.bytes = std::move(bytes);
    return picked;
}

} // namespace

PicturePicker desktopPicturePicker() {
    return [](QWidget &parent, QString title) { return pickInDialog(parent, std::move(title)); };
}

QCoro::Task<PickedPicture> readPickedPicture(QString path) {
    // The lambda owns the path, as it runs on another thread.
    auto read = [path = std::move(path)] { return readNow(path); };
    auto reading = onWorker<PickedPicture>(std::move(read));
    co_return co_await std::move(reading);
}

} // namespace tazu
