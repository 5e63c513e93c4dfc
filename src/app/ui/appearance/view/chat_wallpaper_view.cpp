/*
 * Lets a chat's wallpaper be chosen, previewed and saved. Changes in the controls, the choice and
 * the switch, signals of the models and a new theme all lead to _sync, which takes a fresh
 * snapshot from _derive and pushes it to the widgets. The state kept between those runs is the
 * chosen wallpaper, the wish to send it and the names of files stored during the visit. _saveNow
 * is a coroutine that may outlive the page, so it works on local copies, and the destructor
 * releases the files when no save has claimed them.
 */
#include "app/ui/appearance/view/chat_wallpaper_view.h"

#include "app/look/appearance.h"
#include "app/look/theme_sharing.h"
#include "app/look/wallpaper_presets.h"
#include "app/look/wallpaper_store.h"
#include "app/state/chats_model.h"
#include "app/state/e2e_model.h"
#include "app/state/tazu_client.h"
#include "app/state/users_model.h"
#include "app/state/wallpaper_to_peer.h"
#include "app/ui/kit/app_bar.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/centred_column.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/segmented_button.h"
#include "app/ui/kit/snack_bar_host.h"
#include "app/ui/kit/switch_row.h"
#include "app/ui/kit/text_label.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/nav/navigation.h"
#include "app/ui/nav/providers.h"
#include "app/ui/widgets/saved_messages.h"
#include "app/ui/widgets/theme_preview.h"
#include "app/ui/widgets/wallpaper/wallpaper_view.h"
#include "app/ui/widgets/wallpaper_icons.h"
#include "protocol/chat_dto.h"
#include "util/detached.h"
#include "util/error.h"

#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace tazu {

namespace {

const QString kTitle = QStringLiteral("Фон чата");
const QString kSave = QStringLiteral("Сохранить");
const QString kThemes = QStringLiteral("Как в теме");
const QString kOwn = QStringLiteral("Свой");
const QString kSendToPeer = QStringLiteral("Поставить и собеседнику");
const QString kPeerSees = QStringLiteral("%1 увидит этот же фон и сможет вернуть свой");
const QString kVideoNote = QStringLiteral("Видео собеседнику не отправить — только картинку, GIF или градиент");
const QString kSavedNote = QStringLiteral("Фон Избранного хранится только на этом устройстве.");
const QString kNamelessNote = QStringLiteral("Фон только у этой переписки и только на этом устройстве.");
const QString kSharedNote = QStringLiteral("Фон у переписки с «%1» — здесь и у собеседника.");
const QString kLocalNote =
    QStringLiteral("Фон только у переписки с «%1» и только на этом устройстве. Собеседник его не видит.");
const QString kSavedName = QStringLiteral("Избранное");
const QString kGroupName = QStringLiteral("Группа");
const QString kFileMissing = QStringLiteral("Файл фона не нашёлся — выберите его заново");
const QString kTooLarge = QStringLiteral("Собеседнику можно отправить фон до 10 МБ");
const QString kNotSaved = QStringLiteral("Фон не сохранился: ");

constexpr int kColumn = 640;
constexpr int kMargin = 16;
constexpr int kWallpaperPreviewHeight = 250;
constexpr int kNotePx = 12;
constexpr int kGap = 12;

} // namespace

// The initialiser order follows the members' declaration: _appearance must be set before _current
// asks it for the chat's wallpaper, and _bar before _save, which is an action of that bar.
// _controls waits for the body, where the light or dark look is known.
ChatWallpaperView::ChatWallpaperView(Providers &providers, Navigation &controller, qint64 chatId,
                                     std::optional<Wallpaper> wallpaper, WallpaperPicker picker, QWidget *parent)
    : QWidget(parent), _providers(providers), _controller(controller), _appearance(providers.appearance()),
      _chatId(chatId), _current(wallpaper ? wallpaper : _appearance.chatWallpaper(chatId)), _bar(new AppBar(kTitle)),
      _save(_bar->addTextAction(kSave)), _previewSlot(new QWidget),
      _explanation(new TextLabel({}, kNotePx, QFont::Normal, TextLabel::Tone::muted)),
      _choice(new SegmentedButton({{kThemes, WallpaperIcons::palette()}, {kOwn, WallpaperIcons::wallpaper()}})),
      _controls(nullptr), _send(new SwitchRow(WallpaperIcons::people(), kSendToPeer)) {
    // A starting picture was stored for this visit: it goes again unless saved.
    if (wallpaper && wallpaper->file) {
        _stored.append(*wallpaper->file);
    }
    const bool dark = ThemeManager::isDark(this);
    // The controls need some wallpaper even when the chat has none, so they start from the
    // theme's; _sync then hides them until the chat has its own.
    _controls = new WallpaperControls(
        providers,
        {.wallpaper = _current.value_or(_appearance.current(dark).wallpaper),
         .presets = WallpaperPresets::forLook(dark),
         .onChanged = [this](Wallpaper next) { _setCurrent(std::move(next)); },
         .onStored = [this](QString name) { _addStored(name); },
         .dark = dark},
        std::move(picker));

    _bar->setBackVisible(true);
    connect(_bar, &AppBar::backRequested, &_controller, &Navigation::pop);
    // The save runs detached because a click handler cannot await it.
    connect(_save, &Button::clicked, this, [this] { startDetached(_saveNow(), QStringLiteral("фон: ")); });

    QVBoxLayout *column = addPageColumn(*this, _bar, kColumn, kMargin);
    // The slot holds the preview's place in the column, since _sync may delete the preview and
    // build another one.
    new QVBoxLayout(_previewSlot);
    _previewSlot->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_previewSlot);
    column->addSpacing(kGap);
    _explanation->setWordWrap(true);
    column->addWidget(_explanation);
    column->addSpacing(kGap);
    _choice->setShowsCheck(false);
    connect(_choice, &SegmentedButton::selectedChanged, this, [this](int index) {
        // Switching to an own wallpaper starts from a copy of the one the theme shows now, so the
        // preview looks the same until something is changed. Switching back drops the chat's
        // wallpaper from the page, but a file stored for it stays in _stored for release.
        _setCurrent(index == 0 ? std::nullopt
                               : std::optional<Wallpaper>(_appearance.current(ThemeManager::isDark(this)).wallpaper));
    });
    column->addWidget(_choice, 0, Qt::AlignLeft);
    column->addSpacing(kGap);
    column->addWidget(_controls);
    // Only the wish is kept here; _derive decides whether it can take effect, and _sync sets the
    // switch accordingly.
    connect(_send, &SwitchRow::clicked, this, [this](bool on) {
        _sendOn = on;
        _sync();
    });
    column->addWidget(_send);
    column->addStretch(1);

    TazuClient &client = providers.client();
    // A name, a peer's identity or the right to send may arrive or change while the page is open,
    // so each of these models triggers a full refresh.
    connect(&_appearance, &Appearance::changed, this, &ChatWallpaperView::_sync);
    connect(&client.chats(), &ChatsModel::changed, this, &ChatWallpaperView::_sync);
    connect(&client.users(), &UsersModel::changed, this, &ChatWallpaperView::_sync);
    connect(&client.e2e(), &E2eModel::changed, this, &ChatWallpaperView::_sync);
    // The first run also creates the preview, which is null until now.
    _sync();
}

ChatWallpaperView::~ChatWallpaperView() {
    // Set once _saveNow has taken over the files, which must not be released twice.
    if (_saved) {
        return;
    }
    // Left without saving: nothing stored during the visit is kept.
    for (const QString &file : std::as_const(_stored)) {
        // A destructor cannot await, so each release runs detached and belongs to the appearance
        // object, not to this page.
        startDetached(_appearance.releaseFile(file), QStringLiteral("фон: "));
    }
}

// Works everything out anew from the models and the page's state and changes nothing, so _sync and
// _saveNow both reach the same verdict on sending.
ChatWallpaperView::Derived ChatWallpaperView::_derive() const {
    Derived d;
    d.theme = _appearance.current(ThemeManager::isDark(this));
    TazuClient &client = _providers.client();
    const std::optional<ChatDto> chat = client.chats().byId(_chatId);
    const qint64 myId = client.signedInId();
    d.saved = isSavedMessages(chat, myId);
    std::optional<UserPublic> peer;
    if (chat && !chat->isGroup() && chat->peer) {
        // The cached user is preferred over the copy inside the chat, which serves only when the
        // cache has none.
        peer = client.users().cached(chat->peer->id);
        if (!peer) {
            peer = chat->peer;
        }
    }
    if (chat) {
        if (d.saved) {
            d.name = kSavedName;
        } else if (chat->isGroup()) {
            // A group without a title still gets a name, so the note about a nameless chat is not
            // shown for it.
            d.name = chat->title.value_or(kGroupName);
        } else if (peer) {
            d.name = peer->displayName;
        }
    }
    d.peerName = peer ? std::optional(peer->displayName) : std::nullopt;
    // Sending needs a direct chat that is not Saved Messages, a peer with a non-empty identity and
    // the chat's own permission.
    d.canSend = !d.saved && peer && peer->identity && !peer->identity->isEmpty() && client.chats().canSend(_chatId);
    if (_current && _current->isVideo()) {
        d.videoNote = kVideoNote;
    }
    // The wish in _sendOn outlives a video. With the switch on, going from a picture to a video
    // makes this false and the row unchecked and disabled; going back to a picture makes it true
    // again without another click.
    d.willSend = _sendOn && d.canSend && _current && !d.videoNote;
    return d;
}

void ChatWallpaperView::_sync() {
    const Derived d = _derive();
    const Wallpaper shown = _current.value_or(d.theme.wallpaper);
    // The preview is rebuilt only when the theme itself differs, compared by its JSON form. A new
    // wallpaper under the same theme is handed to the existing preview instead.
    if (!_preview || _preview->fields().spec.toJson() != d.theme.toJson()) {
        delete _preview;
        _preview = new ThemePreview(_providers, {.spec = d.theme,
                                                 .height = kWallpaperPreviewHeight,
                                                 .compact = false,
                                                 .chrome = false,
                                                 .wallpaper = shown});
        _previewSlot->layout()->addWidget(_preview);
    } else {
        _preview->wallpaperView().setWallpaper(shown);
    }

    // The order matters: Saved Messages has a note of its own although it has a name, and the
    // later branches dereference the name that the second one has checked.
    if (d.saved) {
        _explanation->setText(kSavedNote);
    } else if (!d.name) {
        _explanation->setText(kNamelessNote);
    } else if (d.willSend) {
        _explanation->setText(kSharedNote.arg(*d.name));
    } else {
        _explanation->setText(kLocalNote.arg(*d.name));
    }
    _choice->setSelected(_current ? 1 : 0);

    _controls->setVisible(_current.has_value());
    // The controls are refreshed only while they are visible, because there is no own wallpaper to
    // give them otherwise.
    if (_current) {
        _controls->setLook(WallpaperPresets::forLook(d.theme.dark), d.theme.dark);
        _controls->setWallpaper(*_current);
    }
    _send->setVisible(_current && d.canSend);
    _send->setChecked(d.willSend);
    // For a video the reason it cannot be sent takes the place of the line about what the peer
    // will see.
    _send->setSubtitle(d.videoNote.value_or(kPeerSees.arg(d.peerName.value_or(QString()))));
    _send->setEnabled(!d.videoNote);
    _save->setEnabled(!_busy);
}

void ChatWallpaperView::_setCurrent(std::optional<Wallpaper> wallpaper) {
    _current = std::move(wallpaper);
    _sync();
}

void ChatWallpaperView::_addStored(const QString &name) {
    if (!_stored.contains(name)) {
        _stored.append(name);
    }
}

// Saves in a fixed order: check the picture to be sent, store the chat's setting, release unused
// files, close the page, then send. A missing or oversized picture therefore stops the save before
// anything is changed.
QCoro::Task<void> ChatWallpaperView::_saveNow() {
    // The page, the navigation and the snack bar host may each be destroyed during an await, so
    // they are held by guarded pointers and tested before use.
    QPointer<ChatWallpaperView> self(this);
    QPointer<Navigation> controller(&_controller);
    QPointer<SnackBarHost> snacks(&SnackBarHost::of(*this));
    const auto say = [snacks](QString text) {
        if (snacks) {
            snacks->show(text);
        }
    };
    // Copied out of the members because `this` may be gone after any await below. The copies also
    // fix what is saved, whatever is edited meanwhile.
    Appearance &appearance = _appearance;
    ChatsModel &chats = _providers.client().chats();
    const qint64 chatId = _chatId;
    const bool send = _derive().willSend;
    const std::optional<Wallpaper> current = _current;
    std::optional<QByteArray> bytes;
    // `send` implies that a wallpaper is set, which makes the dereference valid. One without a
    // file, such as a gradient, has no bytes to load and skips this step.
    if (send && current->file) {
        // Disables the save button while the file loads, so that a second click cannot start
        // another save.
        _busy = true;
        _sync();
        bytes = co_await WallpaperStore::load(*current->file);
        if (!self) {
            co_return;
        }
        _busy = false;
        _sync();
        if (!bytes) {
            say(kFileMissing);
            co_return;
        }
        // A picture of exactly the limit still passes.
        if (bytes->size() > kMaxSharedPicture) {
            say(kTooLarge);
            co_return;
        }
    }
    // From here the visit's files are this save's to release, even should the page go meanwhile.
    _saved = true;
    // The chosen wallpaper's file is taken off the list, as the chat is about to use it. With a, b
    // and c stored and c chosen, a and b are released; with the theme's wallpaper chosen, all
    // three are.
    QStringList release = _stored;
    if (current && current->file) {
        release.removeAll(*current->file);
    }
    try {
        // The setting is stored before any file is released, so a failure here leaves the files in
        // place for another try.
        co_await appearance.setChatWallpaper(chatId, current);
    } catch (const TazuError &error) {
        say(kNotSaved + error.message());
        // With the page still open, its files go back to the destructor's care.
        if (self) {
            _saved = false;
        }
        co_return;
    }
    for (const QString &file : std::as_const(release)) {
        co_await appearance.releaseFile(file);
    }
    // Popping may destroy the page, so the code after it uses only locals.
    if (self && controller) {
        controller->pop();
    }
    if (send && current) {
        // Sending is detached, so the page closes without waiting for it. Messages still go
        // through `say`, which does nothing once the snack bar host is gone.
        startDetached(sendWallpaperToPeer(chats, appearance, say, chatId, *current, std::move(bytes)),
                      QStringLiteral("фон: "));
    }
}

void ChatWallpaperView::paintEvent(QPaintEvent *) {
    QPainter(this).fillRect(rect(), kit::colour(ThemeManager::of(this).scheme.surface));
}

// A new parent is handled like a new palette, because the theme is looked up from the widget and
// may differ in its new place.
void ChatWallpaperView::changeEvent(QEvent *event) {
    // The theme manager hands every window a new palette when the light or dark theme takes over.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) {
        _sync();
    }
    QWidget::changeEvent(event);
}

} // namespace tazu
