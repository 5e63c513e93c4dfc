/*
 * Builds the scrolled page of search results: the chats whose names contain the typed text, then
 * the people found, or a spinner or note in their place. setInput() replaces the whole input and
 * _rebuild() makes a new page from it, taking the chats and cached users from the client; the
 * people arrive ready in the input. Taps leave as chatChosen() or userChosen(). titles() lists the
 * rows of the latest page from top to bottom, without section bands or the note.
 */
#include "app/ui/home/chat_search_results.h"

#include "app/data/fmt.h"
#include "app/state/chats_model.h"
#include "app/state/tazu_client.h"
#include "app/state/users_model.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/pressable.h"
#include "app/ui/kit/spinner.h"
#include "app/ui/kit/text_label.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/nav/providers.h"
#include "app/ui/widgets/avatar.h"
#include "app/ui/widgets/group_chat_avatar.h"
#include "app/ui/widgets/saved_messages.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace tazu {

namespace {

// Must stay in lower case, as it is compared with the match as it stands.
const QString kSaved = QStringLiteral("избранное");

// A tappable row: an avatar, a name and a muted line under it.
class ResultRow final : public Pressable {
public:
    // The layout makes the avatar a child of the row, which then owns it. The avatar lets the
    // mouse through, so a press on it counts as a press on the row.
    ResultRow(QWidget *avatar, const QString &title, const QString &subtitle, QWidget *parent) : Pressable(parent) {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 6, 12, 6);
        row->setSpacing(12);
        avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(avatar);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(new TextLabel(title, 15, QFont::Medium, TextLabel::Tone::normal, this));
        texts->addWidget(new TextLabel(subtitle, 14, QFont::Normal, TextLabel::Tone::muted, this));
        row->addLayout(texts, 1);
    }

protected:
    // Keeps the base class's own painting off the row; the avatar and labels are children and
    // paint themselves.
    void paintEvent(QPaintEvent *) override {}
};

// A full-width band over a section.
class SectionTitle final : public QWidget {
public:
    SectionTitle(const QString &text, QWidget *parent) : QWidget(parent) {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(14, 6, 14, 6);
        row->addWidget(new TextLabel(text, 13, QFont::Medium, TextLabel::Tone::muted, this));
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const AppTheme &theme = ThemeManager::of(this);
        // A theme that leaves the low container colour at 0 gets the plain surface colour.
        QPainter(this).fillRect(rect(), kit::colour(theme.scheme.surfaceContainerLow ? theme.scheme.surfaceContainerLow
                                                                                     : theme.scheme.surface));
    }
};

} // namespace

// The first build gives the area its page before any setInput() call.
ChatSearchResults::ChatSearchResults(Providers &providers, QWidget *parent) : QScrollArea(parent), _providers(providers) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _rebuild();
}

void ChatSearchResults::setInput(Input input) {
    _input = std::move(input);
    _rebuild();
}

// Names are put in lower case here but the match is not, so the caller must pass it in lower case.
// Any part of a name will do: "бран" finds the saved messages. An empty match fits every group,
// saved chat and chat with a peer. A chat that is none of these is left out, which _rebuild()
// relies on when it reads the peer. The chats keep their order.
QList<ChatDto> ChatSearchResults::matching(const QList<ChatDto> &chats, const QString &match, qint64 myId,
                                           const std::function<std::optional<UserPublic>(qint64)> &userOf) {
    QList<ChatDto> found;
    for (const ChatDto &chat : chats) {
        bool hit = false;
        if (chat.isGroup()) {
            hit = chat.title.value_or(QString()).toLower().contains(match);
        } else if (isSavedMessages(chat, myId)) {
            hit = kSaved.contains(match);
        } else if (chat.peer) {
            const UserPublic peer = userOf(chat.peer->id).value_or(*chat.peer);
            hit = peer.username.toLower().contains(match) || peer.displayName.toLower().contains(match);
        }
        if (hit) {
            found.append(chat);
        }
    }
    return found;
}

QStringList ChatSearchResults::titles() const {
    return _titles;
}

void ChatSearchResults::_addSection(const QString &title) {
    _column->addWidget(new SectionTitle(title, _content));
}

// Takes over the avatar through the row. Each call also records the title, so titles() follows the
// order of the calls.
void ChatSearchResults::_addRow(QWidget *avatar, const QString &title, const QString &subtitle,
                                std::function<void()> onTap) {
    auto *row = new ResultRow(avatar, title, subtitle, _content);
    row->setObjectName(QStringLiteral("searchRow"));
    row->setAccessibleName(title);
    connect(row, &Pressable::clicked, this, std::move(onTap));
    _column->addWidget(row);
    _titles.append(title);
}

// The page is built aside and handed to the scroll area at the end, which deletes the previous
// page with its rows. _content and _column point at the new page from the first lines on, since
// the helpers add to them.
void ChatSearchResults::_rebuild() {
    _content = new QWidget;
    _column = new QVBoxLayout(_content);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);
    _titles.clear();
    _note.clear();
    UsersModel &users = _providers.client().users();
    const QString &match = _input.match;
    const QList<ChatDto> chats = matching(_providers.client().chats().chats(), match, _input.myId,
                                          [&users](qint64 id) { return users.cached(id); });
    if (!chats.isEmpty()) {
        _addSection(QStringLiteral("Переписки"));
    }
    for (const ChatDto &chat : chats) {
        // The tap handler outlives this loop and its list, so it keeps the id by value and not the
        // chat.
        const qint64 chatId = chat.id;
        const auto open = [this, chatId] { emit chatChosen(chatId); };
        if (chat.isGroup()) {
            const QString title = chat.title.value_or(QStringLiteral("Группа"));
            _addRow(groupChatAvatar(_providers, chat, 42, title), title, Fmt::members(chat.memberIds.size()), open);
        } else if (isSavedMessages(chat, _input.myId)) {
            _addRow(new SavedMessagesAvatar(42), QStringLiteral("Избранное"), QStringLiteral("Заметки, ссылки и файлы"),
                    open);
        } else {
            // The peer is present here: matching() lets through no other chat that is neither a
            // group nor the saved messages.
            const UserPublic peer = users.cached(chat.peer->id).value_or(*chat.peer);
            Avatar::Fields fields;
            fields.userId = peer.id;
            fields.name = peer.displayName;
            fields.size = 46;
            fields.online = peer.online;
            _addRow(new Avatar(_providers, fields), peer.displayName, QStringLiteral("@") + peer.username, open);
        }
    }
    _addSection(QStringLiteral("Люди в Tazu"));
    QList<UserPublic> people;
    for (const UserPublic &user : _input.people) {
        if (user.id != _input.myId) {
            people.append(user);
        }
    }
    // The order decides what shows: a running search hides people and an error alike, and an error
    // hides people. Under two characters the hint appears even if the input still carries people
    // from before.
    if (_input.searching) {
        _column->addWidget(new Spinner(28, _content), 0, Qt::AlignHCenter);
    } else if (_input.error) {
        _note = *_input.error;
    } else if (match.size() >= 2 && !people.isEmpty()) {
        for (const UserPublic &user : people) {
            const qint64 userId = user.id;
            Avatar::Fields fields;
            fields.userId = user.id;
            fields.name = user.displayName;
            fields.size = 46;
            fields.online = user.online;
            _addRow(new Avatar(_providers, fields), user.displayName, QStringLiteral("@") + user.username,
                    [this, userId] { emit userChosen(userId); });
        }
    } else if (match.size() >= 2) {
        _note = QStringLiteral("Никого не нашлось");
    } else {
        _note = QStringLiteral("Введите хотя бы две буквы @имени");
    }
    if (!_note.isEmpty()) {
        auto *note = new TextLabel(_note, 14, QFont::Normal, TextLabel::Tone::muted, _content);
        note->setWordWrap(true);
        note->setContentsMargins(14, 12, 14, 12);
        _column->addWidget(note);
    }
    // The page is stretched to the height of the area, so the spare space is gathered here and a
    // few rows stay at the top.
    _column->addStretch(1);
    // Comes last because a scroll area expects the widget to have its layout by the time it is
    // set.
    setWidget(_content);
}

} // namespace tazu
