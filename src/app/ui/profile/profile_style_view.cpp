/*
 * Shows the page on which users edit their own profile style, and saves it as they go. A choice in
 * a picker goes through `_set`, which replaces the draft, hands it back to the pickers and the
 * preview with `_sync`, and restarts a timer; when that fires, `_flush` starts `_send` or asks the
 * one under way for another round. In the other direction, `_followClient` takes over a style
 * changed elsewhere, unless the page has a change of its own pending. The draft lives in a shared
 * Sender, so a send can finish after the page is gone.
 */
#include "app/ui/profile/profile_style_view.h"

#include "app/state/tazu_client.h"
#include "app/ui/kit/app_bar.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/centred_column.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/snack_bar_host.h"
#include "app/ui/kit/text_label.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/nav/navigation.h"
#include "app/ui/nav/profile_gallery.h"
#include "app/ui/nav/providers.h"
#include "app/ui/widgets/pick_color.h"
#include "app/ui/widgets/profile/mini_profile_card.h"
#include "util/detached.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace tazu {

namespace {

constexpr int kStylePadding = 16;
constexpr int kBottom = 32;
constexpr int kMaxWidth = 720;
// A window narrower than this gets a card of its own width less kPreviewInset: 360 gives 328.
constexpr int kPreviewNarrowFrom = 380;
constexpr int kPreviewInset = 32;
constexpr int kHintGap = 12;
constexpr int kStyleHintPx = 13;
constexpr int kTitlePx = 15;
constexpr int kTitleAbove = 22;
constexpr int kTitleBelow = 10;

const QString kStyleTitle = QStringLiteral("Оформление профиля");
const QString kReset = QStringLiteral("Сбросить");
const QString kHint = QStringLiteral("Так вас увидят другие, если нажмут на аватарку или имя. Оформление профиля "
                                     "видно всем, кто найдёт вас по @имени, — как имя и фото.");
const QString kColours = QStringLiteral("Цвета профиля");
const QString kFrame = QStringLiteral("Рамка аватарки");
const QString kName = QStringLiteral("Цвет имени");
const QString kEffect = QStringLiteral("Эффект профиля");
const QString kFailed = QStringLiteral("Оформление не сохранилось: ");
const QString kStyleWhat = QStringLiteral("оформление профиля");

// A section title of the page.
class Title final : public QWidget {
public:
    Title(const QString &text, QWidget *parent = nullptr) : QWidget(parent) {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, kTitleAbove, 0, kTitleBelow);
        column->addWidget(new TextLabel(text, kTitlePx, QFont::DemiBold, TextLabel::Tone::primary));
    }
};

// Works on a copy and drops its style, so that _followClient can tell a changed name or picture
// from a changed style, which it handles apart.
Json withoutStyle(UserPublic user) {
    user.style.reset();
    return user.toJson();
}

QCoro::Task<std::optional<QRgb>> dialogPicker(QWidget *context, QRgb initial) {
    return pickColor(context, initial);
}

} // namespace

// The draft and its sending, shared with the send under way so that it
// outlives the page: at most one PATCH at a time, since two in flight may
// be handled in either order and leave the server on the older draft.
struct ProfileStyleView::Sender {
    // Both pointers are weak, since a detached send may outlast the page and the client: without a
    // client it stops, without a page it only leaves out the error message.
    QPointer<TazuClient> client;
    QPointer<ProfileStyleView> page;
    ProfileStyle draft;
    // A change not sent yet.
    bool dirty = false;
    // A send waits for the server.
    bool running = false;
    // The timer fired while it waited: the newest draft follows at once.
    bool again = false;
};

ProfileStyleView::ProfileStyleView(Providers &providers, Navigation &controller, QWidget *parent)
    : ProfileStyleView(providers, controller, ProfileStyleTimings(), dialogPicker, parent) {}

ProfileStyleView::ProfileStyleView(Providers &providers, Navigation &controller, ProfileStyleTimings timings,
                                   ColorPicker picker, QWidget *parent)
    : QWidget(parent), _providers(providers), _sender(std::make_shared<Sender>()), _saveTimer(new QTimer(this)),
      _bar(new AppBar(kStyleTitle)), _reset(_bar->addTextAction(kReset)) {
    TazuClient &client = providers.client();
    _sender->client = &client;
    _sender->page = this;
    // Fires once and is restarted by _set, so a quick series of taps leads to one send of the last
    // draft, timings.save after the last tap.
    _saveTimer->setSingleShot(true);
    _saveTimer->setTimerType(Qt::PreciseTimer);
    _saveTimer->setInterval(timings.save);
    connect(_saveTimer, &QTimer::timeout, this, &ProfileStyleView::_flush);
    _bar->setBackVisible(true);
    connect(_bar, &AppBar::backRequested, &controller, &Navigation::pop);
    connect(_reset, &Button::clicked, this, [this] { _set(ProfileStyle()); });

    QVBoxLayout *column = addPageColumn(*this, _bar, kMaxWidth, kStylePadding);
    const std::optional<MeDto> &me = client.me();
    // Without an own user the page is only its bar. `_column` is not assigned then, and _sync and
    // _followClient return on a null one before they touch the pickers.
    if (!me) {
        _reset->hide();
        column->addStretch();
        return;
    }
    _column = column;
    const UserPublic &user = me->user;
    _sender->draft = user.style.value_or(ProfileStyle());
    // The style last seen from the client, kept apart from the draft so that _followClient can
    // notice a change there.
    _clientStyle = user.style;
    _shownUser = withoutStyle(user);

    _previewRow = new QWidget;
    auto *row = new QHBoxLayout(_previewRow);
    row->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_previewRow);
    column->addSpacing(kHintGap);
    auto *hint = new TextLabel(kHint, kStyleHintPx, QFont::Normal, TextLabel::Tone::muted);
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    column->addWidget(hint);

    column->addWidget(new Title(kColours));
    _backgrounds = new BackgroundPicker(
        picker, [this](QList<RgbColour> colors) { _set(draft().copyWith(std::move(colors))); });
    column->addWidget(_backgrounds);
    column->addWidget(new Title(kFrame));
    _frames = new FramePicker(providers, user, [this](std::optional<QString> frame) {
        // An empty argument means unchanged, so removing the frame needs a flag of its own, set
        // here for the tile without a frame. The effect below works the same way, while an empty
        // colour list is a value in itself.
        _set(draft().copyWith(std::nullopt, frame, std::nullopt, std::nullopt, !frame));
    });
    column->addWidget(_frames);
    column->addWidget(new Title(kName));
    _names = new NamePicker(user.displayName, picker, [this](QList<RgbColour> name) {
        _set(draft().copyWith(std::nullopt, std::nullopt, std::move(name)));
    });
    column->addWidget(_names);
    column->addWidget(new Title(kEffect));
    _effects = new EffectPicker([this](std::optional<QString> effect) {
        _set(draft().copyWith(std::nullopt, std::nullopt, std::nullopt, effect, false, !effect));
    });
    column->addWidget(_effects);
    column->addSpacing(kBottom - kStylePadding);
    column->addStretch();
    _sync();
    connect(&client, &TazuClient::changed, this, &ProfileStyleView::_followClient);
}

ProfileStyleView::~ProfileStyleView() {
    // The timer ends with the page, so the pending change is handed on directly. If a send is
    // still waiting, _flush only sets `again`, and that send carries the last draft.
    _saveTimer->stop();
    // A change made just before leaving still goes out.
    _flush();
}

const ProfileStyle &ProfileStyleView::draft() const {
    return _sender->draft;
}

void ProfileStyleView::_set(ProfileStyle style) {
    _sender->draft = std::move(style);
    // Stays set until a send picks the draft up. Without it _flush does nothing, and while it is
    // set _followClient leaves the draft alone.
    _sender->dirty = true;
    _sync();
    _saveTimer->start();
}

void ProfileStyleView::_flush() {
    if (!_sender->dirty) {
        return;
    }
    if (_sender->running) {
        _sender->again = true;
        return;
    }
    startDetached(_send(_sender), kStyleWhat);
}

// Works on `sender` alone. Taken by value, the pointer gives the coroutine its own share of the
// Sender, which it needs once the page is deleted.
QCoro::Task<void> ProfileStyleView::_send(std::shared_ptr<Sender> sender) {
    sender->running = true;
    do {
        // Both flags are cleared before the wait, so a change made during it is noticed. If B is
        // chosen and its timer fires while A is being sent, `again` brings a second round with B.
        // If C is chosen before that round, the round sends C, and a timer of C that fires later
        // finds nothing to do.
        sender->again = false;
        sender->dirty = false;
        if (!sender->client) {
            break;
        }
        // An empty draft removes the style: null, never an empty object.
        std::optional<ProfileStyle> style;
        if (!sender->draft.isEmpty()) {
            style = sender->draft;
        }
        try {
            co_await sender->client->setProfileStyle(std::move(style));
        } catch (...) {
            // The draft stays; it goes out again with the next change.
            const QString text = errorMessage(std::current_exception());
            if (sender->page) {
                SnackBarHost::of(*sender->page).show(kFailed + text);
            }
        }
    } while (sender->again);
    sender->running = false;
}

// Shows the draft in the pickers, the reset button and the preview. It neither changes the draft
// nor starts the timer, so it can be repeated for a new theme without causing a send.
void ProfileStyleView::_sync() {
    if (!_column) {
        return;
    }
    const ProfileStyle &style = draft();
    _reset->setVisible(!style.isEmpty());
    _backgrounds->setStyle(style);
    _frames->setStyle(style);
    _names->setStyle(style);
    _effects->setStyle(style);
    if (_preview) {
        _preview->setStyle(style);
    } else {
        _fitPreview();
    }
}

void ProfileStyleView::_followClient() {
    const std::optional<MeDto> &me = _providers.client().me();
    if (!_column || !me) {
        return;
    }
    const UserPublic &user = me->user;
    if (Json shown = withoutStyle(user); shown != _shownUser) {
        _shownUser = std::move(shown);
        _frames->setUser(user);
        _names->setDisplayName(user.displayName);
        // Made again with the new profile at its width.
        delete _preview;
        // Cleared so that _fitPreview builds a new card; with the old one in place, an equal width
        // would make it return early.
        _preview = nullptr;
        _fitPreview();
    }
    // Compared with the last style seen, not with the draft: otherwise any unrelated change of the
    // client would undo an edit.
    if (user.style == _clientStyle) {
        return;
    }
    _clientStyle = user.style;
    // The page's own change still goes out, and the server's answer to it matches it.
    if (_sender->dirty || _sender->running || _saveTimer->isActive()) {
        return;
    }
    _sender->draft = user.style.value_or(ProfileStyle());
    _sync();
}

void ProfileStyleView::_fitPreview() {
    const std::optional<MeDto> &me = _providers.client().me();
    if (!_previewRow || !me) {
        return;
    }
    const int windowWidth = window()->width();
    const int width = windowWidth < kPreviewNarrowFrom ? windowWidth - kPreviewInset : MiniProfileCard::kPopupWidth;
    // Runs at each resize of the window, so a card that already has the right width is kept.
    if (_preview && _preview->width() == width) {
        return;
    }
    auto *row = static_cast<QHBoxLayout *>(_previewRow->layout());
    // takeAt hands over the items without deleting them. The stretches beside the card have no
    // widget, and delete accepts the null they return.
    while (QLayoutItem *item = row->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    MiniProfileCard::Fields fields;
    fields.user = me->user;
    // The draft, since the style in `me->user` lags behind until a change has been sent.
    fields.style = draft();
    fields.isMe = true;
    fields.openGallery = profileGallery(_providers);
    fields.width = width;
    _preview = new MiniProfileCard(_providers, std::move(fields));
    row->addStretch();
    row->addWidget(_preview);
    row->addStretch();
}

void ProfileStyleView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // The choices take some colours of the theme, known once the page is in its window.
    _sync();
    // The page may be shown in another window than before. The filter moves along, so that resizes
    // of the old window no longer refit the card.
    if (window() != _watchedWindow) {
        if (_watchedWindow) {
            _watchedWindow->removeEventFilter(this);
        }
        _watchedWindow = window();
        _watchedWindow->installEventFilter(this);
    }
    _fitPreview();
}

bool ProfileStyleView::eventFilter(QObject *watched, QEvent *event) {
    if (watched == _watchedWindow && event->type() == QEvent::Resize) {
        _fitPreview();
    }
    // The filter only watches; the window still gets its resize.
    return QWidget::eventFilter(watched, event);
}

void ProfileStyleView::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    // A new theme comes as a new palette of the window.
    if (event->type() == QEvent::PaletteChange) {
        _sync();
    }
}

void ProfileStyleView::paintEvent(QPaintEvent *) {
    QPainter(this).fillRect(rect(), kit::colour(ThemeManager::of(this).scheme.surface));
}

} // namespace tazu
