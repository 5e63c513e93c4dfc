/*
 * Shows who has read a message and when, as the content of a dialog. The first show starts a
 * request, a detached coroutine waits for the answer, and the result is stored in _failure and
 * _readers before _show rebuilds the column for the new state. A generation number ties each
 * answer to its request, so a late one can't replace a newer one. showMessageReaders picks the
 * title and puts the widget into the dialog.
 */
#include "app/ui/chat/menu/message_readers.h"

#include "app/data/chat_message.h"
#include "app/state/account_services.h"
#include "app/state/chats_model.h"
#include "app/state/tazu_client.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/dialog.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/spinner.h"
#include "app/ui/kit/text_label.h"
#include "app/ui/nav/providers.h"
#include "app/ui/widgets/avatar.h"
#include "protocol/api_error.h"
#include "protocol/chat_dto.h"
#include "util/detached.h"
#include "util/error.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace tazu {

namespace {

constexpr int kReadersWidth = 390;
constexpr int kWaitHeight = 72;
constexpr double kAvatar = 38;
// Rows have a fixed height so that _show can work out the list's height from the number of readers
// alone.
constexpr int kReaderRowHeight = 56;
constexpr int kNameGap = 16;
// The list takes at most this share of the window's height and scrolls beyond it.
constexpr double kListShare = 0.55;

const QString kGroupTitle = QStringLiteral("Прочитали сообщение");
const QString kDirectTitle = QStringLiteral("Прочтение сообщения");
const QString kClose = QStringLiteral("Закрыть");
const QString kRetry = QStringLiteral("Повторить");
const QString kFailed = QStringLiteral("Не удалось получить прочтения");
const QString kUnread = QStringLiteral("Сообщение пока не прочитано");
const QString kReadAt = QStringLiteral("Прочитано ");
const QString kNoTime = QStringLiteral("Прочитано · время не сохранено в старой версии");
const QString kTimePattern = QStringLiteral("dd.MM.yyyy, HH:mm:ss");

} // namespace

MessageReaders::MessageReaders(Providers &providers, ChatThread::Message message, QWidget *parent)
    : QWidget(parent), _providers(providers), _message(std::move(message)), _column(new QVBoxLayout(this)) {
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);
    setFixedWidth(kReadersWidth);
    // Fills the column at once, so the widget already has a height before the first request
    // starts.
    _show(State::loading);
}

void MessageReaders::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Qt sends a show event each time the widget becomes visible again; the flag keeps the
    // automatic request to the first one.
    if (!_asked) {
        _asked = true;
        _request();
    }
}

void MessageReaders::_request() {
    _show(State::loading);
    // Raising the generation makes the answer to an earlier request stale.
    startDetached(_load(QPointer<MessageReaders>(this), ++_generation), QStringLiteral("Прочтения"));
}

// Static, and given a QPointer, because the widget may be deleted while the answer is awaited.
// After the co_await nothing may go through view until it has been checked again.
QCoro::Task<void> MessageReaders::_load(QPointer<MessageReaders> view, int generation) {
    ReadReceipts &receipts = view->_providers.services().readReceipts();
    std::optional<QString> failure;
    QList<MessageReader> readers;
    try {
        readers = co_await receipts.readers(view->_message->chatId, view->_message->id);
    } catch (const ApiError &e) {
        failure = e.message();
    } catch (const StateError &e) {
        // No server session at all: the client says so in its own words.
        failure = e.message();
    } catch (const std::exception &) {
        // The text of other exceptions is not shown; the user gets a fixed sentence instead.
        failure = kFailed;
    }
    // If a retry has raised the generation to 2, the answer to request 1 is dropped here and the
    // wait for request 2 stays on screen.
    if (!view || view->_generation != generation) {
        co_return;
    }
    // Both fields are set before _show, which reads them while building. After a failure the list
    // is empty as well, so the failure has to be tested before the emptiness.
    view->_failure = failure.value_or(QString());
    view->_readers = readers;
    view->_show(failure ? State::failed : readers.isEmpty() ? State::empty : State::list);
}

void MessageReaders::_show(State state) {
    _state = state;
    // takeAt hands over only the layout item; the widget stays a child of this one and has to be
    // deleted separately. deleteLater is needed because the retry button may still be emitting the
    // click that led here.
    while (QLayoutItem *item = _column->takeAt(0)) {
        if (item->widget()) {
            item->widget()->deleteLater();
        }
        delete item;
    }
    // These point into the widgets just discarded, so they are cleared before the new state sets
    // its own.
    _retry = nullptr;
    _list = nullptr;
    switch (state) {
    case State::loading: {
        auto *box = new QWidget;
        box->setFixedHeight(kWaitHeight);
        auto *centre = new QHBoxLayout(box);
        centre->addWidget(new Spinner, 0, Qt::AlignCenter);
        _column->addWidget(box);
        break;
    }
    case State::failed: {
        auto *text = new TextLabel(_failure, kit::kDialogBodyPx, QFont::Normal, TextLabel::Tone::variant);
        text->setWordWrap(true);
        _column->addWidget(text);
        _column->addSpacing(12);
        auto *retry = new Button(Button::Kind::tonal, kRetry);
        connect(retry, &Button::clicked, this, &MessageReaders::_request);
        _column->addWidget(retry, 0, Qt::AlignLeft);
        _retry = retry;
        break;
    }
    case State::empty:
        _column->addWidget(new TextLabel(kUnread, kit::kDialogBodyPx, QFont::Normal, TextLabel::Tone::variant));
        break;
    case State::list: {
        auto *rows = new QWidget;
        auto *list = new QVBoxLayout(rows);
        list->setContentsMargins(0, 0, 0, 0);
        list->setSpacing(0);
        for (const MessageReader &reader : _readers) {
            list->addWidget(_row(reader));
        }
        auto *scroll = new QScrollArea;
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setWidget(rows);
        // The list is as tall as its rows up to the cap. In a window 1000 high the cap is 550: 3
        // readers take 168 and need no scrolling, while 12 would need 672 and scroll within 550.
        const int cap = static_cast<int>(window()->height() * kListShare);
        scroll->setFixedHeight(std::min(cap, static_cast<int>(_readers.size()) * kReaderRowHeight));
        _column->addWidget(scroll);
        _list = scroll;
        break;
    }
    }
    // The height differs between states, so the layouts above are told to ask for the size hint
    // again.
    updateGeometry();
    if (parentWidget()) {
        parentWidget()->updateGeometry();
    }
}

QWidget *MessageReaders::_row(const MessageReader &reader) {
    auto *row = new QWidget;
    row->setFixedHeight(kReaderRowHeight);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(kNameGap);
    Avatar::Fields face;
    face.userId = reader.userId;
    face.name = reader.name;
    face.size = kAvatar;
    line->addWidget(new Avatar(_providers, face));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    // Equal stretches above and below keep the two lines centred in the fixed row height.
    texts->addStretch(1);
    texts->addWidget(new TextLabel(reader.name, kit::kRowTitlePx));
    // A reader without a time is still listed as having read the message, with a text that says
    // the time is not stored.
    const QString when = reader.at ? kReadAt + QDateTime::fromMSecsSinceEpoch(*reader.at).toLocalTime().toString(
                                                   kTimePattern)
                                   : kNoTime;
    texts->addWidget(new TextLabel(when, kit::kRowSubtitlePx, QFont::Normal, TextLabel::Tone::variant));
    texts->addStretch(1);
    line->addLayout(texts, 1);
    return row;
}

QCoro::Task<void> showMessageReaders(QWidget *context, Providers &providers, ChatThread::Message message) {
    // The chat id is read before the message is moved into the widget below. A chat that is not in
    // the model gets the title for a direct chat.
    const std::optional<ChatDto> chat = providers.client().chats().byId(message->chatId);
    const QString title = chat && chat->isGroup() ? kGroupTitle : kDirectTitle;
    auto *dialog = new Dialog(context->window(), title, {}, {kClose});
    dialog->setContent(new MessageReaders(providers, std::move(message)));
    co_await dialog->open();
}

} // namespace tazu
