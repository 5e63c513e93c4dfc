/*
 * Filters the loaded messages of one chat while a detached coroutine pulls the rest of its history
 * into the shared model. Typing, a chip, a model change and the start and end of a scan all lead
 * to _rebuild, which works out the results and the visible widgets afresh from the thread, the
 * field, the filter and the scan state. The scan itself never touches the results; it loads pages
 * and sets the flags. searchChat wraps the dialog in a task that ends with the picked message or
 * none.
 */
#include "app/ui/chat/search/chat_search.h"

#include "app/data/chat_message.h"
#include "app/data/message_search.h"
#include "app/state/chats_model.h"
#include "app/state/tazu_client.h"
#include "app/ui/chat/search/chat_search_list.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/choice_chip.h"
#include "app/ui/kit/divider.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/icon_button.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/linear_progress.h"
#include "app/ui/kit/search_field.h"
#include "app/ui/kit/text_label.h"
#include "app/ui/kit/wrap_layout.h"
#include "app/ui/nav/providers.h"
#include "util/detached.h"

#include <QCoroTimer>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace tazu {

namespace {

const QString kTitle = QStringLiteral("Поиск по переписке");
const QString kClose = QStringLiteral("Закрыть");
const QString kHint = QStringLiteral("Текст или имя файла");
const QString kGone = QStringLiteral("Чат больше недоступен");
const QString kFound = QStringLiteral("Найдено: ");
const QString kChecked = QStringLiteral(". Проверено сообщений: ");
const QString kUndecrypted = QStringLiteral(". Не расшифровано: ");
const QString kScanFailed = QStringLiteral("Не удалось прочитать всю историю. Найденное уже доступно.");
const QString kRetry = QStringLiteral("Повторить");
const QString kReading = QStringLiteral("Читаю историю…");
const QString kNothing = QStringLiteral("Ничего не найдено");

constexpr QSize kMostSize{620, 700};
constexpr int kPadding = 16;
constexpr int kSearchTitlePx = 20;
constexpr int kFieldHeight = 44;
constexpr int kGap = 8;
constexpr int kChipGap = 6;
constexpr int kChipLineGap = 4;
constexpr int kSearchStatusPx = 12;
constexpr int kErrorPx = 13;
constexpr int kEmptyPx = 14;

// The chips are created in this order and chip() finds them by the enum's numeric value, so the
// order here has to follow the enumerators.
constexpr MessageFilter kFilters[] = {MessageFilter::all, MessageFilter::media, MessageFilter::files,
                                      MessageFilter::links, MessageFilter::voice};

} // namespace

// Walks the thread from its end, so the results come out in reverse of the stored order.
ChatSearchFound searchThread(const ChatThread &thread, const MessageSearch &search) {
    ChatSearchFound found;
    for (auto it = thread.messages.crbegin(); it != thread.messages.crend(); ++it) {
        const ChatMessage &message = **it;
        if (search.matches(message)) {
            found.results.append(*it);
        }
        // Counted apart from the match, whatever the words or filter are. Of three messages, one
        // deleted, one with content and one without, undecrypted becomes 1.
        if (!message.deleted && !message.content) {
            ++found.undecrypted;
        }
    }
    return found;
}

// The thread is taken once, here, and held by shared pointer: it stays alive even if the model
// drops it, and active() can tell it from a replacement with the same chat id.
ChatSearchDialog::ChatSearchDialog(QWidget *host, ChatsModel &chats, UsersModel &users, qint64 chatId,
                                   ChatSearchTimings timings)
    : ModalLayer(host, {kit::kDialogRadius, kit::kDialogRadius}, true), _chats(&chats), _chatId(chatId),
      _timings(timings), _thread(chats.sharedThread(chatId)), _field(new SearchField(kHint, kFieldHeight)),
      _bar(new LinearProgress), _status(new TextLabel({}, kSearchStatusPx, QFont::Normal, TextLabel::Tone::variant)),
      _errorRow(new QWidget), _errorText(new TextLabel(kScanFailed, kErrorPx, QFont::Normal, TextLabel::Tone::error)),
      _retry(new Button(Button::Kind::text, kRetry)), _list(new ChatSearchList(users)),
      _empty(new TextLabel({}, kEmptyPx, QFont::Normal, TextLabel::Tone::muted)) {
    setObjectName(QStringLiteral("chatSearch"));
    auto *column = new QVBoxLayout(panel());
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(0);

    auto *head = new QHBoxLayout;
    head->addWidget(new TextLabel(kTitle, kSearchTitlePx, QFont::Normal, TextLabel::Tone::normal), 1);
    auto *close = new IconButton(Glyphs::close(), kClose);
    close->setObjectName(QStringLiteral("chatSearchClose"));
    connect(close, &IconButton::clicked, this, &ModalLayer::dismiss);
    head->addWidget(close);
    column->addLayout(head);
    column->addWidget(_field);
    connect(_field->input(), &QLineEdit::textChanged, this, &ChatSearchDialog::_rebuild);
    connect(_field, &SearchField::clearRequested, _field->input(), &QLineEdit::clear);

    column->addSpacing(kGap);
    auto *chips = new WrapLayout(kChipGap);
    chips->setLineSpacing(kChipLineGap);
    for (const MessageFilter filter : kFilters) {
        auto *chip = new ChoiceChip(label(filter));
        connect(chip, &ChoiceChip::clicked, this, [this, filter] { setFilter(filter); });
        chips->addWidget(chip);
        _chips.append(chip);
    }
    column->addLayout(chips);

    column->addSpacing(kGap);
    // No fraction can be given, as the length of the history is unknown until hasMore turns false.
    _bar->setValue(std::nullopt);
    column->addWidget(_bar);
    column->addWidget(_status);
    auto *errorLine = new QHBoxLayout(_errorRow);
    errorLine->setContentsMargins(0, 0, 0, 0);
    _errorText->setWordWrap(true);
    errorLine->addWidget(_errorText, 1);
    errorLine->addWidget(_retry);
    connect(_retry, &Button::clicked, this, &ChatSearchDialog::scan);
    column->addWidget(_errorRow);
    column->addSpacing(kGap);
    column->addWidget(new Divider);

    // The list, or in its place a centred line when it is empty.
    column->addWidget(_list, 1);
    _empty->setAlignment(Qt::AlignCenter);
    column->addWidget(_empty, 1);
    // The signal goes out before finish, so searchChat has stored the message by the time its wait
    // on open() ends.
    connect(_list, &ChatSearchList::picked, this, [this](const ChatThread::Message &message) {
        emit picked(message);
        finish(0);
    });

    // The scan loop does not rebuild after each page; matches found on the way appear when the
    // model reports a change.
    connect(&chats, &ChatsModel::changed, this, &ChatSearchDialog::_rebuild);
    _rebuild();
    // The field takes the keyboard once the dialog shows; the scan starts after the first frame.
    QTimer::singleShot(0, this, [this] {
        _field->input()->setFocus(Qt::OtherFocusReason);
        scan();
    });
}

ChatSearchDialog::~ChatSearchDialog() = default;

bool ChatSearchDialog::active() const {
    // A chat that left the list, or a thread the model no longer holds, is not searched.
    return _chats && _chats->byId(_chatId) && _chats->sharedThread(_chatId) == _thread;
}

void ChatSearchDialog::setFilter(MessageFilter filter) {
    _filter = filter;
    _rebuild();
}

ChoiceChip &ChatSearchDialog::chip(MessageFilter filter) const {
    return *_chips[static_cast<int>(filter)];
}

QString ChatSearchDialog::statusText() const {
    return _status->text();
}

// isVisibleTo asks whether the label would show if the panel did, so the answer also holds before
// the dialog is on screen.
QString ChatSearchDialog::emptyText() const {
    return _empty->isVisibleTo(panel()) ? _empty->text() : QString();
}

// Calling this during a running scan does nothing: the task returns at its first check.
void ChatSearchDialog::scan() {
    startDetached(_scanTask(QPointer<ChatSearchDialog>(this)), kTitle);
}

// Static, with a guarded pointer instead of this, because the dialog may be deleted during any
// co_await. After each wait self has to be tested again before use; inside the loop the while
// condition does that.
QCoro::Task<void> ChatSearchDialog::_scanTask(QPointer<ChatSearchDialog> self) {
    if (!self || !self->active() || self->_scanning) {
        co_return;
    }
    self->_scanning = true;
    self->_error.reset();
    self->_rebuild();
    bool failed = false;
    try {
        while (self && self->active()) {
            // These locals live in the coroutine frame. The pause at the end of the loop reads
            // timings after a wait, when self may already be null, and the shared pointer keeps
            // the thread alive meanwhile.
            const std::shared_ptr<ChatThread> thread = self->_thread;
            const ChatSearchTimings timings = self->_timings;
            ChatsModel &chats = *self->_chats;
            const qint64 chatId = self->_chatId;
            // Someone else is already loading this thread, so the loop waits and looks again
            // instead of asking for a second load.
            if (thread->loading) {
                co_await QCoro::sleepFor(timings.busyPoll);
                continue;
            }
            // A thread not yet loaded is opened first; a loaded one gets older pages until hasMore
            // is false, which is the normal end of the scan.
            if (thread->loaded) {
                if (!thread->hasMore) {
                    break;
                }
                co_await chats.loadOlder(chatId);
            } else {
                co_await chats.openThread(chatId);
            }
            co_await QCoro::sleepFor(timings.yield);
        }
    } catch (const std::exception &) {
        // Only noted here: self may have gone during the wait that threw, and it is tested below
        // before the error is stored.
        failed = true;
    }
    if (!self) {
        co_return;
    }
    if (failed) {
        self->_error = kScanFailed;
    }
    // Cleared after success and failure alike, or a retry would be turned away by the check at the
    // top. A loop that stopped because the chat became inactive leaves no error; the status then
    // says the chat is gone.
    self->_scanning = false;
    self->_rebuild();
}

void ChatSearchDialog::_rebuild() {
    const bool on = active();
    // A chat no longer searched shows nothing of it.
    const ChatSearchFound found =
        on ? searchThread(*_thread, MessageSearch(_field->input()->text(), _filter)) : ChatSearchFound{};
    const QList<ChatThread::Message> &results = found.results;
    const int undecrypted = found.undecrypted;
    for (int i = 0; i < _chips.size(); ++i) {
        _chips[i]->setSelected(kFilters[i] == _filter);
    }
    _bar->setVisible(_scanning);
    QString status;
    if (!on) {
        status = kGone;
    } else if (_scanning) {
        // The second number is the count of loaded messages, not of matches: 3 matches among 200
        // loaded read "Найдено: 3. Проверено сообщений: 200…".
        status = kFound + QString::number(results.size()) + kChecked + QString::number(_thread->messages.size()) +
                 QStringLiteral("…");
    } else {
        status = kFound + QString::number(results.size());
        // Shown only when no scan is running, and left out at zero: 3 matches and 2 unopened
        // messages read "Найдено: 3. Не расшифровано: 2".
        if (undecrypted > 0) {
            status += kUndecrypted + QString::number(undecrypted);
        }
    }
    _status->setText(status);
    _errorRow->setVisible(_error.has_value());
    _list->setResults(results);
    // While the scan runs an empty list is not final, so the line says that history is being read.
    _empty->setText(_scanning ? kReading : kNothing);
    _list->setVisible(!results.isEmpty());
    _empty->setVisible(results.isEmpty());
}

QRect ChatSearchDialog::_panelRect(double t) const {
    return _centred(kMostSize, true, t);
}

QCoro::Task<std::optional<ChatThread::Message>> searchChat(QWidget &host, Providers &providers, qint64 chatId,
                                                           ChatSearchTimings timings) {
    TazuClient &client = providers.client();
    // The dialog's host is the whole window, not the page, so the page's destruction has to be
    // connected to dismiss separately.
    auto *dialog = new ChatSearchDialog(host.window(), client.chats(), client.users(), chatId, timings);
    // A page that goes away takes its search with it.
    QObject::connect(&host, &QObject::destroyed, dialog, &ModalLayer::dismiss);
    // Shared between the handler and this coroutine, so the choice can be read after open()
    // without touching the dialog.
    auto chosen = std::make_shared<std::optional<ChatThread::Message>>();
    QObject::connect(dialog, &ChatSearchDialog::picked, dialog,
                     [chosen](const ChatThread::Message &message) { *chosen = message; });
    (void)co_await dialog->open();
    co_return *chosen;
}

} // namespace tazu
