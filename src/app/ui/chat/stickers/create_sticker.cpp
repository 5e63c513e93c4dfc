/*
 * Takes the user from choosing a picture to a saved sticker in one coroutine: pick a path, read
 * the file on a worker, decode it, let the editor page turn it into PNG bytes, and pass those to
 * the stickers model. Cancelling in the picker or the editor ends quietly with no value.
 * Exceptions caught on the way become a snack bar message and also end with no value. The page may
 * vanish during any wait, so it is reached through a guarded pointer, while providers must outlive
 * the whole task.
 */
#include "app/ui/chat/stickers/create_sticker.h"

#include "app/media/local_files.h"
#include "app/state/stickers_model.h"
#include "app/state/tazu_client.h"
#include "app/ui/chat/stickers/sticker_editor_page.h"
#include "app/ui/kit/snack_bar_host.h"
#include "app/ui/nav/providers.h"
#include "app/ui/nav/route_stack.h"
#include "app/ui/widgets/file_dialog.h"
#include "protocol/api_error.h"
#include "util/error.h"
#include "util/on_worker.h"

#include <QFileDialog>
#include <QImageReader>
#include <QPointer>

namespace tazu {

namespace {

const QString kPickerTitle = QStringLiteral("Картинка для стикера");
const QString kSaved = QStringLiteral("Стикер сохранён в «Моих стикерах»");
const QString kFailed = QStringLiteral("Стикер не сохранился: ");
const QString kUnreadable = QStringLiteral("файл не прочитался");
const QString kNoEditor = QStringLiteral("редактор стикеров недоступен");

// A picture larger than this is no sticker source anyone means.
constexpr qint64 kMaxFileBytes = qint64{64} << 20;

// Built from the formats this Qt installation can read: png and jpg alone would give "Картинки
// (*.png *.jpg)".
QString imageFilter() {
    QStringList patterns;
    for (const QByteArray &format : QImageReader::supportedImageFormats()) {
        patterns.append(QStringLiteral("*.") + QString::fromLatin1(format));
    }
    return QStringLiteral("Картинки (%1)").arg(patterns.join(QLatin1Char(' ')));
}

// Not a coroutine itself: it returns the task of chosenInDialog. The dialog is a child of parent
// and may be deleted with it, hence the QPointer.
QCoro::Task<std::optional<QString>> pickWithDialog(QWidget &parent) {
    QPointer<QFileDialog> dialog(new QFileDialog(&parent, kPickerTitle));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(imageFilter());
    return chosenInDialog(dialog);
}

// The path is taken by value so that the coroutine owns it across the wait, and the worker's
// lambda gets its own copy.
QCoro::Task<QByteArray> readPicture(QString path) {
    auto read = [path] { return files::readRegular(path, files::Links::follow, kMaxFileBytes); };
    auto reading = onWorker<std::optional<QByteArray>>(std::move(read));
    const std::optional<QByteArray> bytes = co_await std::move(reading);
    if (!bytes) {
        throw TazuError(kUnreadable);
    }
    co_return *bytes;
}

} // namespace

StickerPicker desktopStickerPicker() {
    return [](QWidget &parent) { return pickWithDialog(parent); };
}

QCoro::Task<std::optional<Sticker>> createSticker(QWidget &context, Providers &providers, StickerPicker picker) {
    QPointer<QWidget> place(&context);
    const auto snack = [&place](const QString &text) {
        if (place) {
            SnackBarHost::of(*place).show(text);
        }
    };
    try {
        const std::optional<QString> path = co_await picker(context);
        if (!path || !place) {
            co_return std::nullopt;
        }
        QByteArray bytes = co_await readPicture(*path);
        QImage picture = co_await StickerEditorPage::decode(std::move(bytes));
        // The page is tested again after reading and decoding. A vanished page and a missing route
        // stack both end in the exception, but with the page gone the snack shows nothing.
        RouteStack *routes = place ? RouteStack::of(place) : nullptr;
        if (!routes) {
            throw TazuError(kNoEditor);
        }
        auto *editor = new StickerEditorPage(std::move(picture));
        // The answer task is taken before the page is pushed, and the editor pointer is not used
        // after that.
        auto answer = editor->answer();
        routes->push(editor);
        const std::optional<QByteArray> png = co_await answer;
        if (!png) {
            co_return std::nullopt;
        }
        const Sticker sticker = co_await providers.client().stickers().create(*png);
        snack(kSaved);
        co_return sticker;
    } catch (const ApiError &error) {
        snack(error.message());
    } catch (const std::exception &error) {
        snack(kFailed + QString::fromUtf8(error.what()));
    }
    co_return std::nullopt;
}

} // namespace tazu
