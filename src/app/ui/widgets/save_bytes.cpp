/*
 * Saves bytes by one of two routes and reports the outcome once at the end. With an id the
 * download service stores them; without one the picker supplies a path and a worker writes the
 * file. Exceptions from either route end up in the same handler, which turns them into the message
 * shown.
 */
#include "app/ui/widgets/save_bytes.h"

#include "app/media/downloads.h"
#include "app/media/local_files.h"
#include "app/media/media_service.h"
#include "app/state/tazu_client.h"
#include "app/ui/kit/snack_bar_host.h"
#include "app/ui/widgets/file_dialog.h"
#include "app/ui/widgets/widget_sources.h"
#include "util/on_worker.h"

#include <QFileDialog>
#include <QPointer>

namespace tazu {

namespace {

const QString kSaveTitle = QStringLiteral("Сохранить");
const QString kSaved = QStringLiteral("Сохранено");
const QString kNotSaved = QStringLiteral("Не удалось сохранить: ");
constexpr int kSavedMode = 0644;

} // namespace

SavePicker desktopSavePicker() {
    return [](QWidget &context, QString name) -> QCoro::Task<std::optional<QString>> {
        // The dialog belongs to the context widget and can be destroyed with it while the choice
        // is pending; the guarded pointer then reads null.
        QPointer<QFileDialog> dialog = new QFileDialog(&context, kSaveTitle);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->selectFile(name);
        auto choosing = chosenInDialog(dialog);
        co_return co_await std::move(choosing);
    };
}

QCoro::Task<void> saveBytes(QWidget &context, PictureSources &sources, QString name, QByteArray bytes, QString id,
                            SavePicker picker) {
    // The coroutine can outlive the widget across its awaits, so the reference is not used for the
    // final message.
    QPointer<QWidget> place(&context);
    std::optional<QString> message;
    try {
        if (!id.isEmpty()) {
            const std::shared_ptr<Downloads> downloads = sources.client().media().downloads();
            Downloads::Producer source = [bytes]() -> QCoro::Task<QByteArray> { co_return bytes; };
            (void)co_await downloads->save(id, name, source);
            message = kSaved;
        } else {
            auto picking = picker(context, name);
            const std::optional<QString> path = co_await std::move(picking);
            // Closing the dialog leaves the message unset, so nothing is shown.
            if (path) {
                // Written beside the target first: a failed write leaves the chosen file as it was.
                auto writing = onWorker<bool>([target = *path, bytes] {
                    const QString part = target + QStringLiteral(".tazupart");
                    try {
                        files::writeFile(part, bytes, false, kSavedMode, files::Sync::toDisk);
                        files::renameReplacing(part, target);
                    } catch (...) {
                        // Removes the partial file, then rethrows so that the failure reaches the
                        // handler outside.
                        files::removeFile(part);
                        throw;
                    }
                    return true;
                });
                (void)co_await std::move(writing);
                message = kSaved;
            }
        }
    } catch (const std::exception &error) {
        message = kNotSaved + QString::fromUtf8(error.what());
    }
    if (message && place) {
        SnackBarHost::of(*place).show(*message);
    }
}
} // namespace tazu
