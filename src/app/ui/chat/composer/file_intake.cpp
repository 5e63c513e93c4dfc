/*
 * Takes files from raw input to the chat: they are classified, confirmed in the send dialog,
 * grouped into albums and sent one call after another. The window, the owner or the snack bar may
 * vanish during a wait, so they come as QPointers and are tested before use. The chats model is a
 * plain reference and has to outlive the whole flow.
 */
#include "app/ui/chat/composer/file_intake.h"

#include "app/prefs.h"
#include "app/state/chats_model.h"
#include "app/state/tazu_client.h"
#include "app/ui/chat/composer/send_caption_dialog.h"
#include "app/ui/chat/composer/send_plan.h"
#include "app/ui/kit/snack_bar_host.h"
#include "app/ui/nav/providers.h"
#include "crypto/bytes.h"
#include "protocol/api_error.h"

#include <QWidget>

#include <memory>

namespace tazu {

QCoro::Task<void> sendFileBytes(QWidget &page, QObject &owner, Providers &providers, qint64 chatId,
                                QList<IncomingFile> files, std::optional<qint64> replyTo) {
    TazuClient &client = providers.client();
    // The photo preference is read here once, so changing it while the dialog is open does not
    // affect this batch.
    co_await prepareAndSend(QPointer<QWidget>(page.window()), QPointer<QObject>(&owner), client.chats(),
                            QPointer<SnackBarHost>(&SnackBarHost::of(page)), client.prefs().photoOriginal(), chatId,
                            std::move(files), true, replyTo, QString());
}

QCoro::Task<void> prepareAndSend(QPointer<QWidget> window, QPointer<QObject> owner, ChatsModel &chats,
                                 QPointer<SnackBarHost> snack, bool highQuality, qint64 chatId,
                                 QList<IncomingFile> files, bool media, std::optional<qint64> replyTo,
                                 QString initialCaption) {
    if (files.isEmpty()) {
        co_return;
    }
    const QList<Outgoing> items = co_await classify(std::move(files), media, highQuality);
    // The widgets may have died while the files were classified; `*window` below needs this check.
    if (!window || !owner) {
        co_return;
    }
    const std::optional<SendAnswer> answer = co_await confirmSend(*window, items, initialCaption);
    if (!answer) {
        co_return;
    }
    const QHash<int, QString> albums = albumPlan(items, uuidV4);
    QList<MediaSendCall> calls = sendCalls(items, *answer, albums, replyTo);
    // Once confirmed, everything is sent, even when the page is gone.
    for (MediaSendCall &call : calls) {
        // The try sits inside the loop, so a call that ends in an ApiError shows its message and
        // the next ones still go out.
        try {
            co_await chats.sendMedia(chatId, std::move(call.bytes), std::move(call.mime), std::move(call.kind),
                                     std::move(call.options));
        } catch (const ApiError &e) {
            if (snack) {
                snack->show(e.message());
            }
        }
    }
}

QCoro::Task<std::optional<SendAnswer>> confirmSend(QWidget &page, QList<Outgoing> items, QString initialCaption) {
    // The dialog writes into this shared slot and may be gone before it is read here; a dismissed
    // dialog leaves it empty.
    auto answer = std::make_shared<std::optional<SendAnswer>>();
    auto *dialog = new SendCaptionDialog(page.window(), std::move(items), std::move(initialCaption), answer);
    co_await dialog->open();
    co_return *answer;
}

} // namespace tazu
