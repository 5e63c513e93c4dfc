/*
 * Modal prompts written as coroutines, with snack bars for server refusals. Both dialogs are
 * opened over the window of the given widget and suspend the caller until they close. The text
 * prompt copies the typed text into shared storage at the moment of the choice, and the coroutine
 * returns that copy afterwards. The guarded runner and the snack helper hold their widget weakly,
 * since it can be destroyed while an action is still waiting.
 */
#include "app/ui/widgets/settings_dialogs.h"

#include "app/ui/kit/button.h"
#include "app/ui/kit/dialog.h"
#include "app/ui/kit/snack_bar_host.h"
#include "app/ui/kit/text_field.h"
#include "protocol/api_error.h"

#include <QLineEdit>
#include <QPlainTextEdit>

#include <functional>
#include <memory>

namespace tazu {

namespace {

const QString kDialogCancel = QStringLiteral("Отмена");
const QString kDone = QStringLiteral("Готово");
// The position of kDone in the button list given to the dialog, counted from 0; reordering that
// list means changing this too.
constexpr int kDoneChoice = 1;
constexpr int kFieldWidth = 320;

Qt::InputMethodHints hintsOf(PromptRequest::Keyboard keyboard) {
    switch (keyboard) {
    case PromptRequest::Keyboard::text:
        return Qt::ImhNone;
    case PromptRequest::Keyboard::multiline:
        return Qt::ImhMultiLine;
    case PromptRequest::Keyboard::email:
        return Qt::ImhEmailCharactersOnly;
    case PromptRequest::Keyboard::number:
        return Qt::ImhDigitsOnly;
    }
    return Qt::ImhNone;
}

// A plain text box of exactly `lines` lines.
QPlainTextEdit *linesField(const PromptRequest &request) {
    auto *edit = new QPlainTextEdit;
    edit->setPlainText(request.initial);
    edit->setPlaceholderText(request.hint);
    // Tab moves on to the next control instead of being typed into the text.
    edit->setTabChangesFocus(true);
    const QMargins margins = edit->contentsMargins();
    // Line spacing times the line count, plus the document margin above and below and the widget's
    // own margins, so that whole lines fit.
    edit->setFixedHeight(request.maxLines * edit->fontMetrics().lineSpacing() +
                         2 * static_cast<int>(edit->document()->documentMargin()) + margins.top() + margins.bottom());
    return edit;
}

} // namespace

QCoro::Task<std::optional<QString>> promptText(QWidget &context, PromptRequest request) {
    // An explicit keyboard wins over the line count: three lines without one give multiline, while
    // three lines with email keep email.
    const PromptRequest::Keyboard keyboard = request.keyboard.value_or(
        request.maxLines > 1 ? PromptRequest::Keyboard::multiline : PromptRequest::Keyboard::text);
    auto *dialog = new Dialog(context.window(), request.title, {}, {kDialogCancel, kDone});
    dialog->setObjectName(QStringLiteral("settingsPrompt"));
    QWidget *input = nullptr;
    std::function<QString()> read;
    if (request.maxLines > 1) {
        QPlainTextEdit *edit = linesField(request);
        read = [edit] { return edit->toPlainText(); };
        input = edit;
        dialog->setContent(edit);
    } else {
        auto *field = new TextField(QString());
        field->setHint(request.hint);
        field->setText(request.initial);
        field->setMinimumWidth(kFieldWidth);
        // Submitting the single-line field finishes with the same choice number as the done
        // button.
        QObject::connect(field, &TextField::submitted, dialog, [dialog] { dialog->finish(kDoneChoice); });
        read = [field] { return field->text(); };
        input = field->input();
        dialog->setContent(field);
    }
    input->setObjectName(QStringLiteral("settingsPromptInput"));
    input->setInputMethodHints(hintsOf(keyboard));
    // The answer is read before the dialog deletes its field.
    auto answer = std::make_shared<std::optional<QString>>();
    // Other choices leave the answer unset. An empty field confirmed with done gives an empty
    // string, which callers can tell apart from none.
    QObject::connect(dialog, &ModalLayer::chosen, dialog, [answer, read](int choice) {
        if (choice == kDoneChoice) {
            *answer = read();
        }
    });
    dialog->present();
    input->setFocus(Qt::OtherFocusReason);
    (void)co_await dialog->result();
    co_return *answer;
}

QCoro::Task<bool> confirmAction(QWidget &context, QString title, QString text, QString action) {
    auto *dialog = new Dialog(context.window(), title, text, {kDialogCancel, action});
    dialog->setObjectName(QStringLiteral("settingsConfirm"));
    // A dialog closed without a choice gives no number, and comparing that with 1 is false, so
    // dismissal counts as refusal.
    const std::optional<int> choice = co_await dialog->open();
    co_return choice == 1;
}

QCoro::Task<void> runSafe(QPointer<QWidget> place, QCoro::Task<void> action) {
    try {
        // An exception from the action is rethrown at this await, so the await has to stand inside
        // the try block.
        co_await std::move(action);
    } catch (const ApiError &error) {
        snack(place, error.message());
    }
}

void snack(const QPointer<QWidget> &place, const QString &message) {
    if (place) {
        SnackBarHost::of(*place).show(message);
    }
}

} // namespace tazu
