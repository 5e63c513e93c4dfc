#pragma once

#include "app/ui/chat/composer/incoming_file.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>

#include <optional>

class QWidget;

namespace tazu {

class ChatsModel;
class Providers;
class SnackBarHost;
struct Outgoing;
struct SendAnswer;

// Sends files already at hand (dropped or pasted) into the chat in media
// mode, with the reply going along; `page` is the calling page, and the
// files go on to the send dialog while `owner` lives.
QCoro::Task<void> sendFileBytes(QWidget &page, QObject &owner, Providers &providers, qint64 chatId,
                                QList<IncomingFile> files, std::optional<qint64> replyTo);

// The common flow: classification, the send dialog over `window`, albums
// and sending one by one. `window` or `owner` going away before the dialog
// ends it.
QCoro::Task<void> prepareAndSend(QPointer<QWidget> window, QPointer<QObject> owner, ChatsModel &chats,
                                 QPointer<SnackBarHost> snack, bool highQuality, qint64 chatId,
                                 QList<IncomingFile> files, bool media, std::optional<qint64> replyTo,
                                 QString initialCaption);

// Shows the send dialog over the page's window; none when it is not confirmed.
QCoro::Task<std::optional<SendAnswer>> confirmSend(QWidget &page, QList<Outgoing> items, QString initialCaption);

} // namespace tazu
