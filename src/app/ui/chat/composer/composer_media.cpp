/*
 * Lets the user choose what to attach and carries the choice through to sending. A bottom sheet
 * offers media, a file or a direct share; the first two go through a file picker, are read into
 * memory as incoming files and passed to prepareAndSend, while the direct one goes to the
 * transfers service. The steps are coroutines that can outlast the page, so window, owner and
 * snack bar are held by QPointer and checked after waiting.
 */
#include "app/ui/chat/composer/composer_media.h"

#include "app/p2p/file_transfers.h"
#include "app/prefs.h"
#include "app/state/tazu_client.h"
#include "app/ui/chat/composer/file_intake.h"
#include "app/ui/kit/bottom_sheet.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/list_row.h"
#include "app/ui/kit/snack_bar_host.h"
#include "app/ui/nav/providers.h"
#include "app/ui/widgets/file_dialog.h"
#include "protocol/api_error.h"

#include <QFileDialog>

namespace tazu {

namespace {

const QString kMediaRow = QStringLiteral("Фото или видео");
const QString kFileRow = QStringLiteral("Файл");
const QString kDirectRow = QStringLiteral("Файл напрямую");
const QString kDirectNote =
    QStringLiteral("Любого размера, без сервера: собеседник скачает его прямо с этого устройства");
const QString kShareFailed = QStringLiteral("Не удалось отправить файл: ");
const QString kOpenFailed = QStringLiteral("Не удалось открыть файлы: ");
const QString kMediaFilter = QStringLiteral(
    "Фото и видео (*.avi *.flv *.m4v *.mkv *.mov *.mp4 *.mpeg *.webm *.wmv *.bmp *.gif *.jpeg *.jpg *.png)");
constexpr int kSheetTail = 8;

// The rows of the sheet, top to bottom.
enum class Choice { media, file, direct };

QString readFailed(const QString &name) {
    return QStringLiteral("Не удалось прочитать «") + name + QStringLiteral("»");
}

} // namespace

// The dialog belongs to the window and is passed on by QPointer, since closing the window would
// delete it during the wait. Several files can be chosen in either mode.
QCoro::Task<QStringList> pickWithDialog(QWidget &parent, bool media) {
    auto *dialog = new QFileDialog(parent.window(), media ? kMediaRow : kFileRow);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    if (media) {
        dialog->setNameFilter(kMediaFilter);
    }
    co_return co_await chosenFilesInDialog(QPointer<QFileDialog>(dialog));
}

// The rows must keep the order of Choice, because showAttachMenu turns the picked row's index into
// that enum. Only the first row may be left out without changing the shift there.
BottomSheet *attachSheet(QWidget &host, bool photosAllowed) {
    auto *sheet = new BottomSheet(&host);
    if (photosAllowed) {
        sheet->addRow(Glyphs::photo(), kMediaRow);
    }
    sheet->addRow(Glyphs::document(), kFileRow);
    sheet->addRow(Glyphs::update(), kDirectRow)->setSubtitle(kDirectNote);
    auto *tail = new QWidget;
    tail->setFixedHeight(kSheetTail);
    sheet->addContent(tail);
    return sheet;
}

QCoro::Task<void> showAttachMenu(QWidget &page, QObject &owner, Providers &providers, qint64 chatId,
                                 bool photosAllowed, std::optional<qint64> replyTo, FilePicker picker) {
    // Taken before the first wait, as the page itself may be gone when the sheet closes; page is
    // not touched after that.
    QPointer<QWidget> window(page.window());
    QPointer<QObject> alive(&owner);
    QPointer<SnackBarHost> snack(&SnackBarHost::of(page));
    BottomSheet *sheet = attachSheet(*window, photosAllowed);
    const std::optional<int> picked = co_await sheet->open();
    if (!picked || !window || !alive) {
        co_return;
    }
    // Without photos the rows start at "Файл".
    const Choice choice = static_cast<Choice>(*picked + (photosAllowed ? 0 : 1));
    if (choice != Choice::direct) {
        co_await sendPickedFiles(*window, *alive, providers, chatId, choice == Choice::media, replyTo,
                                 std::move(picker));
        co_return;
    }
    QString failure;
    try {
        // False means nothing was picked: like a cancelled dialog.
        co_await providers.transfers().shareFile(chatId, replyTo);
    } catch (const ApiError &e) {
        failure = e.message();
    } catch (const std::exception &e) {
        failure = kShareFailed + QString::fromUtf8(e.what());
    }
    if (!failure.isEmpty() && snack) {
        snack->show(failure);
    }
}

// Any of the three waits for picking, reading and sending can outlive the page, so the owner and
// window are checked again after the first two.
QCoro::Task<void> sendPickedFiles(QWidget &page, QObject &owner, Providers &providers, qint64 chatId, bool media,
                                  std::optional<qint64> replyTo, FilePicker picker) {
    QPointer<QWidget> window(page.window());
    QPointer<QObject> alive(&owner);
    ChatsModel &chats = providers.client().chats();
    QPointer<SnackBarHost> snack(&SnackBarHost::of(page));
    // Read before the dialog opens, so a change of the setting meanwhile does not affect this
    // batch.
    const bool highQuality = providers.client().prefs().photoOriginal();
    QStringList paths;
    QString failure;
    try {
        paths = co_await picker(*window, media);
    } catch (const std::exception &e) {
        failure = kOpenFailed + QString::fromUtf8(e.what());
    }
    // Reported before the checks on window and owner, as the message needs only the snack bar.
    if (!failure.isEmpty()) {
        if (snack) {
            snack->show(failure);
        }
        co_return;
    }
    if (paths.isEmpty() || !window || !alive) {
        co_return;
    }
    const QList<std::optional<IncomingFile>> read = co_await readIncoming(paths);
    QList<IncomingFile> files;
    // Results are matched to paths by index. If the second of three files cannot be read, a snack
    // names it and the first and third still go.
    for (qsizetype i = 0; i < read.size(); ++i) {
        if (read[i]) {
            files.append(*read[i]);
        } else if (snack) {
            snack->show(readFailed(baseName(paths[i])));
        }
    }
    // Reading took time as well, so the earlier check no longer holds.
    if (!window || !alive) {
        co_return;
    }
    co_await prepareAndSend(window, alive, chats, snack, highQuality, chatId, std::move(files), media, replyTo,
                            QString());
}

} // namespace tazu
