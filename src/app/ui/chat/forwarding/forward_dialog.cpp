/*
 * Forwards a message either straight to the saved messages or through a dialog with a chat
 * chooser. In the dialog, _choices builds the filtered list, choose sets the target, and _send
 * starts _sendTask, which waits for the copy and then closes the dialog or shows the error. The
 * state lives in _saved, _target, _sending and _error, and _showState carries it over to the
 * widgets, so it has to run after a change to any of them. Both ways report the outcome through a
 * snack bar, held by a guarded pointer because the window may go during the wait.
 */
#include "app/ui/chat/forwarding/forward_dialog.h"

#include "app/data/chat_message.h"
#include "app/state/chats_model.h"
#include "app/state/tazu_client.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/checkbox.h"
#include "app/ui/kit/dialog.h"
#include "app/ui/kit/divider.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/linear_progress.h"
#include "app/ui/kit/pressable.h"
#include "app/ui/kit/search_field.h"
#include "app/ui/kit/snack_bar_host.h"
#include "app/ui/kit/text_label.h"
#include "app/ui/kit/text_lines.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/nav/providers.h"
#include "app/ui/widgets/avatar.h"
#include "app/ui/widgets/chat_face.h"
#include "app/ui/widgets/saved_messages.h"
#include "protocol/api_error.h"
#include "util/detached.h"
#include "util/error.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace tazu {

namespace {

constexpr int kWidth = 440;
// The content's height: the window's less this, within the bounds below.
constexpr int kHeightReserve = 260;
constexpr int kMinHeight = 180;
// Upper bounds of the content's height, with a chat chosen and with the chooser open.
constexpr int kMaxChosen = 220;
constexpr int kMaxChooser = 420;
constexpr int kPreviewLines = 3;
constexpr int kRowHeight = 52;
constexpr int kSavedAvatar = 36;
constexpr int kLeading = 36;
constexpr int kRowGap = 16;
constexpr int kSearchHeight = 44;
constexpr int kWaitGap = 8;
constexpr int kGap = 12;

const QString kTitle = QStringLiteral("Переслать сообщение");
const QString kCancel = QStringLiteral("Отмена");
const QString kForward = QStringLiteral("Переслать");
const QString kSearchHint = QStringLiteral("Выбрать чат");
const QString kSaved = QStringLiteral("Избранное");
const QString kSavedLower = QStringLiteral("избранное");
const QString kChange = QStringLiteral("Изменить");
const QString kHideAuthor = QStringLiteral("Скрыть имя автора");
const QString kPreparing = QStringLiteral("Готовлю и отправляю копию…");
const QString kForwarded = QStringLiteral("Переслано: ");
const QString kNotSent = QStringLiteral("Не отправлено: ");
const QString kRetryThere = QStringLiteral(". Повторите отправку в выбранном чате.");
const QString kNotPrepared = QStringLiteral("Не удалось подготовить сообщение. Попробуйте ещё раз.");
const QString kSavedDone = QStringLiteral("Сохранено в «Избранное»");
const QString kRetryInSaved = QStringLiteral("повторите в «Избранном»");
const QString kSaveFailed = QStringLiteral("Не удалось сохранить: ");

// The user's text for a failed forward: the server's or the model's own, else a plain request to try again.
QString failureText(std::exception_ptr error) {
    // An exception_ptr does not show its type, so the exception is thrown again here to let the
    // catch clauses sort it.
    try {
        std::rethrow_exception(error);
    } catch (const ApiError &e) {
        return e.message();
    } catch (const StateError &e) {
        return e.message();
    } catch (...) {
        return kNotPrepared;
    }
}

// One chat of the chooser: a leading picture or icon, and the title.
class ChoiceRow final : public Pressable {
public:
    ChoiceRow(const QString &title, Icon icon, QWidget *leading, QWidget *parent)
        : Pressable(parent), _icon(std::move(icon)) {
        setText(title);
        setFixedHeight(kRowHeight);
        if (leading) {
            leading->setParent(this);
            // The picture lets the mouse through, so a click on it still reaches the row. It sits
            // (52 - 36) / 2 = 8 px from the top.
            leading->setAttribute(Qt::WA_TransparentForMouseEvents);
            leading->setGeometry(0, (kRowHeight - kLeading) / 2, kLeading, kLeading);
        }
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const AppTheme &theme = ThemeManager::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRect(QRectF(rect()));
        ink().paint(painter, shape, kit::colour(theme.scheme.onSurface));
        if (!_icon.isNull()) {
            const double inset = (kLeading - kit::kRowIconPx) / 2.0;
            _icon.paint(painter, QRectF(inset, (kRowHeight - kit::kRowIconPx) / 2.0, kit::kRowIconPx, kit::kRowIconPx),
                        kit::colour(theme.scheme.onSurfaceVariant));
        }
        // Titles start at 36 + 16 = 52 px whether the row has an icon or a picture, so they line
        // up down the list.
        const int left = kLeading + kRowGap;
        painter.setFont(kit::font(kit::kRowTitlePx));
        painter.setPen(kit::colour(theme.scheme.onSurface));
        painter.drawText(QRect(left, 0, width() - left, height()), Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(painter.font()).elidedText(text(), Qt::ElideRight, width() - left));
        paintFocus(painter, shape);
    }

private:
    Icon _icon;
};

QHBoxLayout *bareRow() {
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kRowGap);
    return row;
}

} // namespace

// The dialog must already have a parent widget: it is dereferenced here for the snack bar and
// again below for the event filter. Widgets created without a parent get one when they are added
// to a layout or to the scroll area.
ForwardDialog::ForwardDialog(Providers &providers, ChatThread::Message message, Dialog &dialog)
    : _providers(providers), _message(std::move(message)), _dialog(&dialog),
      _snacks(&SnackBarHost::of(*dialog.parentWidget())),
      _myId(providers.client().signedInId()), _chooser(new QWidget(this)),
      _search(new SearchField(kSearchHint, kSearchHeight, _chooser)), _listRows(new QWidget),
      _listColumn(new QVBoxLayout(_listRows)), _chosen(new QWidget(this)),
      _targetTitle(new TextLabel(QString(), kit::kRowTitlePx)), _change(new Button(Button::Kind::text, kChange)),
      _hideAuthor(new Checkbox(kHideAuthor)), _wait(new QWidget), _progress(new LinearProgress),
      _errorText(new TextLabel(QString(), kit::kDialogBodyPx, QFont::Normal, TextLabel::Tone::error)) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kGap);

    // The message as its list preview shows it, in up to three lines.
    const QString preview = _message->content ? _message->content->previewFor(true) : QString();
    const QFont previewFont = kit::font(kit::kDialogBodyPx);
    auto *previewText = new TextLabel(wrappedLines(preview, previewFont, kWidth, kPreviewLines).join(u'\n'),
                                      kit::kDialogBodyPx, QFont::Normal, TextLabel::Tone::variant);
    previewText->setWordWrap(true);
    // A word-wrapped label's height depends on its width, so it is fixed for kWidth, the width
    // _fit gives the content.
    previewText->setFixedHeight(previewText->heightForWidth(kWidth));
    column->addWidget(previewText);
    column->addWidget(new Divider);

    auto *chooserColumn = new QVBoxLayout(_chooser);
    chooserColumn->setContentsMargins(0, 0, 0, 0);
    chooserColumn->setSpacing(kGap);
    chooserColumn->addWidget(_search);
    _listColumn->setContentsMargins(0, 0, 0, 0);
    _listColumn->setSpacing(0);
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(_listRows);
    chooserColumn->addWidget(scroll, 1);
    column->addWidget(_chooser, 1);

    auto *chosenColumn = new QVBoxLayout(_chosen);
    chosenColumn->setContentsMargins(0, 0, 0, 0);
    chosenColumn->setSpacing(kGap);
    auto *targetRow = bareRow();
    // A row without a title, cut to the width of its leading part, serves as a plain icon; it
    // takes neither clicks nor focus, so it does not act as a button.
    auto *arrow = new ChoiceRow(QString(), Glyphs::forward(), nullptr, nullptr);
    arrow->setFixedWidth(kLeading);
    arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
    arrow->setFocusPolicy(Qt::NoFocus);
    targetRow->addWidget(arrow);
    targetRow->addWidget(_targetTitle, 1);
    targetRow->addWidget(_change);
    chosenColumn->addLayout(targetRow);
    chosenColumn->addWidget(_hideAuthor, 0, Qt::AlignLeft);
    chosenColumn->addStretch(1);
    auto *waitColumn = new QVBoxLayout(_wait);
    waitColumn->setContentsMargins(0, 0, 0, 0);
    waitColumn->setSpacing(kWaitGap);
    // No value is given, since nothing here reports how far the copy has got.
    _progress->setValue(std::nullopt);
    waitColumn->addWidget(_progress);
    waitColumn->addWidget(new TextLabel(kPreparing, kit::kDialogBodyPx, QFont::Normal, TextLabel::Tone::variant));
    chosenColumn->addWidget(_wait);
    column->addWidget(_chosen, 1);

    _errorText->setWordWrap(true);
    column->addWidget(_errorText);

    connect(_search->input(), &QLineEdit::textChanged, this, &ForwardDialog::_rebuildList);
    connect(_search, &SearchField::clearRequested, _search->input(), &QLineEdit::clear);
    // Chats may come, go or be renamed while the dialog is open, so the list follows the model as
    // well as the search text.
    connect(&_providers.client().chats(), &ChatsModel::changed, this, &ForwardDialog::_rebuildList);
    connect(_change, &Button::clicked, this, [this] {
        // Both have to be cleared, because chosen() is true if either is set. The search text
        // stays, so the earlier filter still applies.
        _target.reset();
        _saved = false;
        _showState();
        _search->input()->setFocus();
    });
    // "Переслать" sends and keeps the dialog open until the copy is out.
    if (Button *forward = dialog.action(1)) {
        // Cuts the click connections whose receiver is the dialog, and no others. _sendTask calls
        // finish(1) itself once the copy is back.
        disconnect(forward, &Button::clicked, &dialog, nullptr);
        connect(forward, &Button::clicked, this, &ForwardDialog::_send);
    }
    // The filter sits on the dialog's parent, whose resizing changes the room for the content and
    // whose closing has to wait for a send.
    dialog.parentWidget()->installEventFilter(this);
    _rebuildList();
    _showState();
    _search->input()->setFocus();
}

ForwardDialog::~ForwardDialog() = default;

QList<ForwardDialog::Choice> ForwardDialog::_choices() const {
    const QString q = _search->input()->text().trimmed().toLower();
    QList<Choice> out;
    // The query is already in lower case, hence the lower-case copy of the title to compare with.
    // An empty query is contained in every title, so it lists everything.
    if (kSavedLower.contains(q)) {
        out.append({std::nullopt, kSaved});
    }
    for (const ChatDto &chat : _providers.client().chats().chats()) {
        // The saved chat already has its own entry at the top, so it is left out here to avoid
        // showing it twice.
        if (isSavedMessages(chat, _myId) || !chat.canPost()) {
            continue;
        }
        const QString title = chatTitle(_providers, chat, false);
        if (title.toLower().contains(q)) {
            out.append({chat, title});
        }
    }
    return out;
}

QStringList ForwardDialog::choices() const {
    QStringList titles;
    for (const Choice &choice : _choices()) {
        titles.append(choice.title);
    }
    return titles;
}

void ForwardDialog::choose(int index) {
    // The index counts within the list as filtered now, which is why _rebuildList has to run
    // whenever the filter or the chats change. An index outside the list is ignored.
    const QList<Choice> all = _choices();
    if (_sending || index < 0 || index >= all.size()) {
        return;
    }
    // An entry without a chat stands for the saved messages. Setting both fields together leaves
    // exactly one of them in force, even if another target was chosen before.
    _saved = !all[index].chat;
    _target = all[index].chat;
    _showState();
}

QString ForwardDialog::targetTitle() const {
    return _saved ? kSaved : _target ? chatTitle(_providers, *_target, false) : QString();
}

void ForwardDialog::_rebuildList() {
    // The layout hands over only its item, so the widget has to be deleted separately. The stretch
    // at the end has no widget, hence the check.
    while (QLayoutItem *item = _listColumn->takeAt(0)) {
        if (item->widget()) {
            item->widget()->deleteLater();
        }
        delete item;
    }
    const QList<Choice> all = _choices();
    for (qsizetype i = 0; i < all.size(); ++i) {
        const Choice &choice = all[i];
        QWidget *leading = choice.chat ? nullptr : new SavedMessagesAvatar(kSavedAvatar);
        const Icon icon = !choice.chat ? Icon() : choice.chat->isGroup() ? Glyphs::group() : Glyphs::person(false);
        auto *row = new ChoiceRow(choice.title, icon, leading, _listRows);
        // The position is captured by value, as the loop variable is gone by the time of the
        // click.
        connect(row, &Pressable::clicked, this, [this, i] { choose(int(i)); });
        _listColumn->addWidget(row);
    }
    _listColumn->addStretch(1);
}

void ForwardDialog::_showState() {
    const bool picked = chosen();
    if (_dialog) {
        // A control that hides or turns off hands the focus on as a Tab would,
        // ring and all; the dialog moves it quietly instead: to the panel while
        // sending, to the action once a chat is chosen.
        QWidget *focused = QApplication::focusWidget();
        if (_sending && _dialog->isAncestorOf(focused)) {
            _dialog->panel()->setFocus(Qt::OtherFocusReason);
        }
        _dialog->setDismissible(!_sending);
        if (Button *cancel = _dialog->action(0)) {
            cancel->setEnabled(!_sending);
        }
        if (Button *forward = _dialog->action(1)) {
            forward->setEnabled(picked && !_sending);
            // Focus goes to the action from the chooser, when a chat has just been picked, or from
            // the panel, where it was parked during a send that failed. Focus on another control,
            // such as the checkbox, is left alone.
            if (picked && !_sending && (_chooser->isAncestorOf(focused) || focused == _dialog->panel())) {
                forward->setFocus(Qt::OtherFocusReason);
            }
        }
    }
    _chooser->setVisible(!picked);
    _chosen->setVisible(picked);
    _targetTitle->setText(targetTitle());
    _change->setEnabled(!_sending);
    _hideAuthor->setEnabled(!_sending);
    _wait->setVisible(_sending);
    _errorText->setText(_error.value_or(QString()));
    _errorText->setVisible(_error.has_value());
    _fit();
}

void ForwardDialog::_fit() {
    const int windowHeight = _dialog && _dialog->parentWidget() ? _dialog->parentWidget()->height() : 0;
    const int most = chosen() ? kMaxChosen : kMaxChooser;
    // A 600 px window leaves 600 - 260 = 340 px, which the chooser takes in full while the chosen
    // state stops at 220. Without a window the result is negative and is raised to 180.
    setFixedSize(kWidth, std::clamp(windowHeight - kHeightReserve, kMinHeight, most));
}

bool ForwardDialog::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::Resize) {
        // The resize is only observed and goes on to the window as usual.
        _fit();
    }
    // A copy half made must not be cut off by closing the window.
    if (event->type() == QEvent::Close && _sending) {
        // Ignoring the event keeps the window open, and returning true keeps it from reaching the
        // window's own handler.
        event->ignore();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ForwardDialog::_send() {
    if (_sending || !chosen()) {
        return;
    }
    // Set before the task starts, so a second click returns at the check above. An error from an
    // earlier try is cleared along with it.
    _sending = true;
    _error.reset();
    _showState();
    startDetached(_sendTask(QPointer<ForwardDialog>(this)), kForward);
}

// Static, with a guarded pointer, because the widget may be destroyed while the task waits. What
// the sending needs is copied out before the first co_await, and the view is not touched again
// until it has been checked.
QCoro::Task<void> ForwardDialog::_sendTask(QPointer<ForwardDialog> view) {
    ChatsModel &chats = view->_providers.client().chats();
    const bool saved = view->_saved;
    const bool hideAuthor = view->_hideAuthor->isChecked();
    const QString title = view->targetTitle();
    const std::optional<qint64> targetId = view->_target ? std::optional<qint64>(view->_target->id) : std::nullopt;
    const ChatThread::Message message = view->_message;
    std::exception_ptr failure;
    ChatThread::Message copy;
    try {
        // Without _saved the target id must be set; _send makes sure of it by refusing to start
        // unless something is chosen.
        const qint64 chatId = saved ? co_await chats.openSaved() : *targetId;
        copy = co_await chats.forward(message, chatId, hideAuthor);
    } catch (...) {
        // The failure is only kept here, so that the check for a vanished view comes first on both
        // paths.
        failure = std::current_exception();
    }
    if (!view) {
        co_return;
    }
    if (failure) {
        // The target stays as it was, so the user can press the action again without choosing
        // anew.
        view->_sending = false;
        view->_error = failureText(failure);
        view->_showState();
        co_return;
    }
    // Copied out first, because finishing the dialog may take the view and its members along.
    const QPointer<SnackBarHost> snacks = view->_snacks;
    if (view->_dialog) {
        view->_dialog->finish(1);
    }
    if (!snacks) {
        co_return;
    }
    // A forward that does not throw closes the dialog even if the copy was not sent; the text then
    // points to the chosen chat for another try.
    if (copy && copy->status == MsgStatus::sent) {
        snacks->show(kForwarded + title);
    } else {
        snacks->show(kNotSent + (copy ? copy->error.value_or(QString()) : QString()) + kRetryThere);
    }
}

QCoro::Task<void> forwardMessage(QWidget *host, Providers &providers, ChatThread::Message message, bool toSaved) {
    // Taken before any waiting, since the host may be gone by the time there is something to
    // report.
    const QPointer<SnackBarHost> snacks(&SnackBarHost::of(*host));
    if (!toSaved) {
        // The order of the buttons matters: ForwardDialog reaches cancel as action 0 and forward
        // as action 1.
        auto *dialog = new Dialog(host->window(), kTitle, {}, {kCancel, kForward});
        dialog->setContent(new ForwardDialog(providers, std::move(message), *dialog));
        co_await dialog->open();
        co_return;
    }
    ChatsModel &chats = providers.client().chats();
    QString text;
    try {
        const qint64 chatId = co_await chats.openSaved();
        const ChatThread::Message copy = co_await chats.forward(message, chatId);
        // An unsent copy shows its own error, or the hint to try again in the saved messages if
        // that error is missing or empty.
        text = copy && copy->status == MsgStatus::sent
                   ? kSavedDone
                   : kNotSent + (copy && copy->error && !copy->error->isEmpty() ? *copy->error : kRetryInSaved);
    } catch (...) {
        // Reached when opening the saved chat or forwarding throws; a copy that came back unsent
        // gets the other prefix above.
        text = kSaveFailed + failureText(std::current_exception());
    }
    if (snacks) {
        snacks->show(text);
    }
}

} // namespace tazu
