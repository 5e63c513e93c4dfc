/*
 * Sends a theme to a chat that the user picks from a dialog, together with its wallpaper picture
 * if it has one. shareTheme first turns away video wallpapers, then waits for pickShareChat, loads
 * the picture, hands everything to the chats model and reports the result in a snack bar. The
 * picker fills its dialog with clickable rows, and a row's position comes back as the dialog's
 * result, which is turned into a chat id. Both functions are coroutines, so windows and chats can
 * change while they wait.
 */
#include "app/ui/appearance/view/share_theme.h"

#include "app/data/chat_message.h"
#include "app/look/theme_sharing.h"
#include "app/look/theme_spec.h"
#include "app/look/wallpaper_store.h"
#include "app/state/chats_model.h"
#include "app/state/e2e_model.h"
#include "app/state/tazu_client.h"
#include "app/ui/kit/dialog.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/pressable.h"
#include "app/ui/kit/snack_bar_host.h"
#include "app/ui/kit/text_label.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/nav/providers.h"
#include "app/ui/widgets/chat_face.h"
#include "protocol/api_error.h"
#include "protocol/chat_dto.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tazu {

namespace {

constexpr int kShareContentWidth = 360;
constexpr int kMaxListHeight = 360;
constexpr int kRowHeight = 54;
constexpr double kAvatar = 38;
constexpr int kRowPad = 8;
constexpr int kNameGap = 12;

const QString kShareCancel = QStringLiteral("Отмена");
const QString kNoChats = QStringLiteral("Переписок пока нет");
const QString kVideo = QStringLiteral("Тему с видео-фоном не отправить — поставьте картинку, GIF или градиент");
const QString kNoPicture = QStringLiteral("Картинку фона не отправить — она пропала или больше 10 МБ");
const QString kNoLink = QStringLiteral("нет связи");

// One chat of the picker: its avatar and its name.
class ChatPickRow final : public Pressable {
public:
    ChatPickRow(Providers &providers, const ChatDto &chat, bool saved, QWidget *parent)
        : Pressable(parent), _name(chatTitle(providers, chat, saved)) {
        setText(_name);
        setFixedHeight(kRowHeight);
        QWidget *avatar = chatAvatar(providers, chat, saved, kAvatar, _name, this);
        // The avatar covers part of the row; letting the mouse through keeps a click on it a click
        // on the row.
        avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
        avatar->setGeometry(kRowPad, (kRowHeight - int(kAvatar)) / 2, int(kAvatar), int(kAvatar));
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const AppTheme &theme = ThemeManager::of(this);
        QPainter painter(this);
        QPainterPath shape;
        shape.addRect(QRectF(rect()));
        ink().paint(painter, shape, kit::colour(theme.scheme.onSurface));
        const int left = kRowPad + int(kAvatar) + kNameGap;
        painter.setFont(kit::font(kit::kRowTitlePx));
        painter.setPen(kit::colour(theme.scheme.onSurface));
        painter.drawText(QRect(left, 0, width() - left - kRowPad, height()), Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(painter.font()).elidedText(_name, Qt::ElideRight, width() - left - kRowPad));
        paintFocus(painter, shape);
    }

private:
    QString _name;
};

// Builds the dialog's content: a plain label when there are no chats, otherwise a scrolling column
// of rows. A clicked row finishes the dialog with its index plus one, which pickShareChat undoes,
// so the two must change together.
QWidget *chatList(Providers &providers, Dialog &dialog) {
    ChatsModel &chats = providers.client().chats();
    if (chats.chats().isEmpty()) {
        auto *empty = new TextLabel(kNoChats, kit::kRowSubtitlePx, QFont::Normal, TextLabel::Tone::variant);
        empty->setFixedWidth(kShareContentWidth);
        return empty;
    }
    auto *rows = new QWidget;
    auto *column = new QVBoxLayout(rows);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Sending needs the engine, so no chat is offered before it is ready.
    if (providers.client().e2e().ready()) {
        const QList<ChatDto> &list = chats.chats();
        for (qsizetype i = 0; i < list.size(); ++i) {
            auto *row = new ChatPickRow(providers, list.at(i), chats.isSaved(list.at(i)), rows);
            // Index 0 is "Отмена"; a row closes with its place after it.
            QObject::connect(row, &Pressable::clicked, &dialog, [&dialog, i] { dialog.finish(int(i + 1)); });
            column->addWidget(row);
        }
    }
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(rows);
    scroll->setFixedWidth(kShareContentWidth);
    // The list is as tall as its rows up to a limit: six rows take 6 * 54 = 324 px and fit, while
    // seven would need 378, so the height stays at 360 and the list scrolls.
    scroll->setFixedHeight(std::min(kMaxListHeight, int(column->count()) * kRowHeight));
    return scroll;
}

} // namespace

QCoro::Task<std::optional<qint64>> pickShareChat(QWidget *context, Providers &providers, QString themeName) {
    auto *dialog = new Dialog(context->window(), QStringLiteral("Поделиться темой «%1»").arg(themeName), {}, {kShareCancel});
    // The list as it stands when the dialog opens.
    const QList<ChatDto> list = providers.client().chats().chats();
    // The rows are built right after the copy above with no wait between, so row numbers match the
    // copy even if the model's own list is reordered while the dialog is open.
    dialog->setContent(chatList(providers, *dialog));
    const std::optional<int> choice = co_await dialog->open();
    // No result and 0, the cancel button, both mean that nothing was picked. A click on the second
    // row has i = 1 and finishes with 2, which reads list.at(1) below; the upper bound keeps that
    // index inside the copy.
    if (!choice || *choice < 1 || *choice > list.size()) {
        co_return std::nullopt;
    }
    co_return list.at(*choice - 1).id;
}

// The theme is taken by value because the coroutine still needs it after its waits, when the
// caller's object may be gone.
QCoro::Task<void> shareTheme(QWidget *context, Providers &providers, ThemeSpec theme) {
    // The window may close during a wait, taking the snack bar host with it. The guarded pointer
    // then turns null and the message is dropped.
    QPointer<SnackBarHost> snacks(&SnackBarHost::of(*context));
    const auto say = [&snacks](const QString &text) {
        if (snacks) {
            snacks->show(text);
        }
    };
    // Checked before the picker opens, so the user is not asked for a chat when the theme cannot
    // be sent anyway.
    if (theme.wallpaper.isVideo()) {
        say(kVideo);
        co_return;
    }
    const std::optional<qint64> chatId = co_await pickShareChat(context, providers, theme.name);
    if (!chatId) {
        co_return;
    }
    try {
        Json payload = sharedThemeJson(theme);
        std::optional<QByteArray> bytes;
        // Only a wallpaper backed by a file has bytes to load; for a gradient they stay unset and
        // the theme goes out without a picture.
        if (theme.wallpaper.file) {
            bytes = co_await WallpaperStore::load(*theme.wallpaper.file);
            // A file that could not be loaded and one over the size limit end the same way, with
            // nothing sent; a picture of exactly kMaxSharedPicture bytes still passes.
            if (!bytes || bytes->size() > kMaxSharedPicture) {
                say(kNoPicture);
                co_return;
            }
        }
        const QString mime = theme.wallpaper.mime.value_or(QStringLiteral("image/jpeg"));
        const ChatsModel::Message sent = co_await providers.client().chats().sendTheme(
            *chatId, std::move(payload), std::move(bytes), mime, theme.name);
        // Not throwing is not yet success: a missing message or one with id 0 counts as unsent.
        // The reason shown is the message's own error, or the no-connection text when there is
        // none.
        if (sent && sent->id != 0) {
            say(QStringLiteral("Тема «%1» отправлена").arg(theme.name));
        } else {
            say(QStringLiteral("Тема не ушла: ") + (sent ? sent->error.value_or(kNoLink) : kNoLink));
        }
    } catch (const ApiError &error) {
        say(error.message());
    }
}

} // namespace tazu
