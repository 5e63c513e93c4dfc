/*
 * Runs the owner commands typed into a composer and answers them in dialogs. runServerCommand
 * recognises the command and hands it to info, memory or clear, which ask ServerAdmin and show the
 * result. Clearing is the long path: parse the period, fetch a preview, ask for confirmation,
 * start the job, then follow it in ClearProgress. The page is held by a QPointer and checked after
 * an await before it is used again, as it can disappear while a request or a dialog is pending.
 */
#include "app/ui/chat/owner/owner_commands.h"

#include "app/data/media_format.h"
#include "app/state/account_services.h"
#include "app/state/server_command.h"
#include "app/state/tazu_client.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/dialog.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/nav/providers.h"
#include "protocol/api_error.h"

#include <QDateTime>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>

#include <algorithm>

namespace tazu {

namespace {

const QString kOwnerClose = QStringLiteral("Закрыть");
const QString kHelpTitle = QStringLiteral("Команды Tazu");
const QString kHelpText = QStringLiteral(
    "/help — этот список\n\n"
    "/memory — сколько места осталось на сервере\n\n"
    "/clear 01.10.2026-18.10.2026 — убрать серверные копии медиа за период, включая обе даты\n\n"
    "Память и очистка доступны только владельцу сервера. Перед очисткой появится подтверждение. "
    "Сообщения, аватарки и копии файлов на устройствах останутся. "
    "Результаты команд собеседникам не отправляются.");
const QString kMemoryTitle = QStringLiteral("Память сервера");
const QString kDiskUnknown = QStringLiteral("не удалось определить");
const QString kPeriodTitle = QStringLiteral("Период очистки");
const QString kPeriodHint = QStringLiteral(
    "Напиши, например:\n/clear 01.10.2026-18.10.2026\n\nМожно также использовать даты ГГГГ-ММ-ДД.");
const QString kClearTitle = QStringLiteral("Очистка медиа");
const QString kNothingToClear = QStringLiteral("В этом периоде нет серверных копий медиа.");
const QString kConfirmTitle = QStringLiteral("Удалить серверные копии?");
const QString kOwnerCancel = QStringLiteral("Отмена");
const QString kConfirm = QStringLiteral("Удалить копии с сервера");
const QString kFailedTitle = QStringLiteral("Команда не выполнена");
const QString kDateFormat = QStringLiteral("dd.MM.yyyy");

// Index of the confirming button in the list given to the dialog, where 0 is cancel. It has to
// follow any change in the order of the buttons.
constexpr int kConfirmChoice = 1;
constexpr int kInfoWidth = 440;
constexpr int kInfoMaxHeight = 360;
// The last day of a period is the one that ends at `until`.
constexpr qint64 kHourMs = 3600 * 1000;

QString localDay(qint64 ms) {
    // Without a time zone argument Qt converts to local time, so the day is that of this device.
    return QDateTime::fromMSecsSinceEpoch(ms).toString(kDateFormat);
}

// A text to read and copy, in a scroll view, with "Закрыть".
QCoro::Task<void> info(QWidget &context, QString title, QString text) {
    auto *dialog = new Dialog(context.window(), title, {}, {kOwnerClose});
    dialog->setObjectName(QStringLiteral("ownerInfo"));
    auto *label = new QLabel(text);
    label->setObjectName(QStringLiteral("ownerInfoText"));
    // The text may be a message from the server; as plain text it is shown literally, even if it
    // looks like markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont font = label->font();
    // The font has to be set before heightForWidth is asked below, or the height would be measured
    // for another size.
    font.setPixelSize(kit::kDialogBodyPx);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(ThemeManager::of(dialog).scheme.onSurfaceVariant));
    label->setPalette(palette);
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    label->setAutoFillBackground(false);
    scroll->setWidget(label);
    scroll->setMinimumWidth(kInfoWidth);
    // A short text gets just its own height and a long one scrolls: 200 stays 200, while 500 is
    // cut to 360.
    scroll->setFixedHeight(std::min(kInfoMaxHeight, label->heightForWidth(kInfoWidth)));
    dialog->setContent(scroll);
    (void)co_await dialog->open();
}

QCoro::Task<bool> confirmClear(QWidget &context, QString text) {
    auto *dialog = new Dialog(context.window(), kConfirmTitle, text, {kOwnerCancel, kConfirm});
    dialog->setObjectName(QStringLiteral("clearConfirm"));
    dialog->action(kConfirmChoice)->setDanger(true);
    const std::optional<int> choice = co_await dialog->open();
    // An empty optional is unequal to any number, so a dialog that ends without a choice counts as
    // a refusal, just like cancel.
    co_return choice == kConfirmChoice;
}

QCoro::Task<void> memory(QPointer<QWidget> page, ServerAdmin &admin) {
    const J answer = co_await admin.memory();
    // The answer is of no use once the page is gone, since there is no window left to show it
    // over.
    if (!page) {
        co_return;
    }
    const QString text = serverMemoryText(answer);
    co_await info(*page, kMemoryTitle, text);
}

// Each early return before the confirm call leaves the server's files as they are. Errors from the
// requests are not handled here but pass to runServerCommand.
QCoro::Task<void> clear(QPointer<QWidget> page, ServerAdmin &admin, QString command, ClearProgressTimings timings) {
    const std::optional<ClearPeriod> period = clearPeriod(command);
    // A period that can't be read is answered with the hint on its format, without a request to
    // the server.
    if (!period) {
        co_await info(*page, kPeriodTitle, kPeriodHint);
        co_return;
    }
    const ClearPreview preview = co_await admin.preview(*period);
    if (!page) {
        co_return;
    }
    // With nothing to remove, the question is skipped and the preview's token is not used.
    if (preview.files == 0) {
        co_await info(*page, kClearTitle, kNothingToClear);
        co_return;
    }
    const QString question = clearConfirmText(*period, preview.files, preview.bytes, preview.withoutReplica);
    const bool yes = co_await confirmClear(*page, question);
    // Both are needed: a yes given just as the page went away must not start the job.
    if (!yes || !page) {
        co_return;
    }
    // The job is started with the preview's token and not with the period, so the request refers
    // to the preview whose figures the user has just seen.
    ClearJob job = co_await admin.confirm(preview.token);
    if (!page) {
        co_return;
    }
    // From here the dialog does the polling and catches failed polls itself, so they don't arrive
    // as a refusal in runServerCommand.
    auto *progress = new ClearProgress(page->window(), std::move(job), timings);
    (void)co_await progress->open();
}

} // namespace

QString serverMemoryText(const J &answer) {
    // The server may have no measurement of its disk: anything but a number says so.
    const std::optional<Json> rawFree = answer.raw("diskFree");
    // A missing field and a value that is no number both end as an empty optional. A measured 0 is
    // still a value and is shown as a size, not as unknown.
    const std::optional<qint64> diskFree = rawFree ? jsonWholePart(*rawFree) : std::nullopt;
    const QStringList lines{
        QStringLiteral("Медиа на сервере: ") + formatBytes(answer.integer("used")),
        QStringLiteral("Файлов: ") + QString::number(answer.integer("files")),
        QStringLiteral("Лимит хранения медиа: ") + formatBytes(answer.integer("limit")),
        QStringLiteral("Свободно на диске: ") + (diskFree ? formatBytes(*diskFree) : kDiskUnknown),
        QStringLiteral("Резерв для работы сервера: ") + formatBytes(answer.integer("reserve")),
        QStringLiteral("Доступно для новых файлов: ") + formatBytes(answer.integer("available")),
    };
    return lines.join(QLatin1Char('\n'));
}

// The end of the period is exclusive, so an hour is taken off to land in its last day: an end of
// 19.10.2026 00:00 becomes 18.10.2026 23:00 and is shown as 18.10.2026. Taking off 24 hours would
// reach one day too far when a clock change makes the last day 23 hours long.
QString clearConfirmText(const ClearPeriod &period, qint64 files, qint64 bytes, qint64 withoutReplica) {
    const qint64 until = period.until.toMSecsSinceEpoch();
    return QStringLiteral("Период: ") + localDay(period.from.toMSecsSinceEpoch()) + QChar(0x2013) +
           localDay(until - kHourMs) + QStringLiteral(", по времени этого устройства.\n\n") +
           QString::number(files) + QStringLiteral(" файлов · ") + formatBytes(bytes) + QStringLiteral("\n\nУ ") +
           QString::number(withoutReplica) +
           QStringLiteral(" файлов нет подтверждённой копии на устройствах. Если копий нигде не осталось, скачать "
                          "файл после очистки будет невозможно.\n\nСообщения, аватарки и файлы на устройствах "
                          "сохранятся.");
}

QCoro::Task<void> runServerCommand(QWidget &context, Providers &providers, QString text,
                                   ClearProgressTimings timings) {
    // Taken before the first await, because the reference itself can't tell whether the widget
    // still exists.
    QPointer<QWidget> page(&context);
    const std::optional<ServerCommand> command = serverCommand(text);
    // Text that is not a command ends here without a dialog or an error.
    if (!command) {
        co_return;
    }
    // Without a connection nothing can run: the caller hears of it at once.
    (void)providers.client().api();
    ServerAdmin &admin = providers.services().admin();
    // The refusal is kept for after the try block, because C++ does not allow co_await inside a
    // catch handler.
    std::optional<QString> refusal;
    try {
        switch (*command) {
        case ServerCommand::help:
            co_await info(context, kHelpTitle, kHelpText);
            break;
        case ServerCommand::memory:
            co_await memory(page, admin);
            break;
        case ServerCommand::clear:
            co_await clear(page, admin, text, timings);
            break;
        }
    } catch (const ApiError &e) {
        refusal = e.message();
    }
    // The page is checked again, as it may have gone while the refused request was pending.
    if (refusal && page) {
        co_await info(*page, kFailedTitle, *refusal);
    }
}

} // namespace tazu
