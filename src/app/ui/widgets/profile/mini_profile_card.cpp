/*
 * Builds a person's card as one disposable tree of widgets under `_content`, on a background that
 * the card paints itself. The constructor and `setStyle` both run `_build`, which reads `_fields`,
 * drops the old tree and lays out banner, effect, text panel, buttons and avatar. Colours of the
 * banner, panel and avatar ring are looked up while painting, but the styled name is handed its
 * surface as a value and must be told again on show and on a palette change. The write button
 * starts a coroutine that may outlast the card, so it reaches the card through a guarded pointer
 * after waiting.
 */
#include "app/ui/widgets/profile/mini_profile_card.h"

#include "app/data/fmt.h"
#include "app/look/argb.h"
#include "app/state/tazu_client.h"
#include "app/state/users_model.h"
#include "app/ui/kit/button.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/pressable.h"
#include "app/ui/kit/text_label.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/widgets/avatar.h"
#include "app/ui/widgets/pictures/public_picture.h"
#include "app/ui/widgets/profile/profile_effect.h"
#include "app/ui/widgets/profile/profile_effect_view.h"
#include "app/ui/widgets/profile/round_box.h"
#include "app/ui/widgets/profile_palette.h"
#include "app/ui/widgets/styled_name.h"
#include "app/ui/widgets/widget_sources.h"
#include "util/detached.h"

#include <QHBoxLayout>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>

namespace tazu {

namespace {

// The head spans 152 px and the banner its upper 104. The avatar's ring starts at 62 and is 84 + 2
// × 4 = 92 high, so it ends at 154, 2 px over the panel below. Change these numbers together.
constexpr int kHead = 152;
constexpr int kBanner = 104;
constexpr double kEffectDensity = 0.7;
constexpr int kAvatarLeft = 16;
constexpr int kAvatarTop = 62;
constexpr int kAvatar = 84;
constexpr int kAvatarPadding = 4;
constexpr int kPanelInset = 10;
constexpr int kPanelPaddingH = 14;
constexpr int kPanelPaddingV = 12;
constexpr double kPanelRadius = 14;
// Applies only when the profile has colours; without them the panel is opaque.
constexpr double kPanelOpacity = 0.86;
constexpr double kBannerShade = 0.35;
constexpr int kNamePx = 20;
constexpr int kUsernamePx = 14;
constexpr int kPresencePx = 13;
constexpr int kAboutPx = 13;
constexpr int kBioPx = 15;
constexpr int kBioLines = 4;
constexpr int kButtonsGap = 14;
constexpr int kButtonGap = 8;
constexpr int kMiniButtonHeight = 42;

const QString kWrite = QStringLiteral("Написать");
const QString kProfile = QStringLiteral("Профиль");
const QString kAbout = QStringLiteral("О себе");
const QString kMiniWhat = QStringLiteral("мини-профиль");

// The styled name takes its colours as 64-bit integers, so each value is widened into a new list.
QList<qint64> integersOf(const QList<RgbColour> &values) {
    return QList<qint64>(values.begin(), values.end());
}

// A path of `box` with only its top corners rounded.
QPainterPath topRounded(const QRectF &box, double radius) {
    QPainterPath path;
    // The two shapes overlap. Winding fill keeps the overlap solid, where the default odd-even
    // rule would cut it out.
    path.setFillRule(Qt::WindingFill);
    path.addRoundedRect(box, radius, radius);
    // Squares the lower corners: with a radius of 18 in a box 104 high, the rectangle covers 18 to
    // 104 and leaves only the top rounded. `simplified` then merges both shapes into one outline.
    path.addRect(box.adjusted(0, radius, 0, 0));
    return path.simplified();
}

// The banner without a cover: a diagonal gradient of the profile's
// colours, or of the theme's primary colour darkening.
class Banner final : public QWidget {
public:
    Banner(QList<QColor> colours, QWidget *parent) : QWidget(parent), _colours(std::move(colours)) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QColor from;
        QColor to;
        // The theme is asked here and not in the constructor, so the fallback follows the window
        // the banner ends up in.
        if (_colours.isEmpty()) {
            const QRgb primary = ThemeManager::of(this).scheme.primary;
            from = kit::colour(primary);
            to = kit::colour(argb::lerp(primary, argb::kBlack, kBannerShade));
        } else {
            from = _colours.first();
            // A single colour serves as both ends, which gives a flat banner.
            to = _colours.size() > 1 ? _colours[1] : from;
        }
        QLinearGradient gradient(0, 0, width(), height());
        gradient.setColorAt(0, from);
        gradient.setColorAt(1, to);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(topRounded(rect(), MiniProfileCard::kRadius), gradient);
    }

private:
    QList<QColor> _colours;
};

// A plain box of one colour, taken when drawn: the cover's placeholder.
class Fill final : public QWidget {
public:
    Fill(std::function<QColor(const QWidget &)> colour, QWidget *parent = nullptr)
        : QWidget(parent), _colour(std::move(colour)) {}

protected:
    // The temporary painter ends with this statement, so nothing keeps painting on the widget
    // after the event.
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), _colour(*this)); }

private:
    std::function<QColor(const QWidget &)> _colour;
};

// The avatar in its ring of the panel's colour; a click opens the gallery.
class AvatarButton final : public Pressable {
public:
    // The card is kept by reference, which holds because the button lives inside the card's own
    // `_content`. `style` is only the override from the fields, not the effective style.
    AvatarButton(PictureSources &sources, const UserPublic &user, const std::optional<ProfileStyle> &style,
                 const MiniProfileCard &card, QWidget *parent)
        : Pressable(parent), _card(card) {
        setFixedSize(kAvatar + 2 * kAvatarPadding, kAvatar + 2 * kAvatarPadding);
        setFocusPolicy(Qt::NoFocus);
        setAccessibleName(user.displayName);
        Avatar::Fields fields;
        fields.style = style;
        fields.userId = user.id;
        fields.name = user.displayName;
        fields.size = kAvatar;
        fields.online = user.online;
        fields.alwaysPlay = true;
        auto *avatar = new Avatar(sources, fields, this);
        // The picture covers most of the button; letting the mouse through it makes the click
        // reach the Pressable.
        avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
        avatar->setGeometry(kAvatarPadding, kAvatarPadding, kAvatar, kAvatar);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // Asked anew at each paint, so the ring keeps matching the panel after a change of theme.
        painter.setBrush(_card.panelColour());
        painter.drawEllipse(QRectF(rect()));
    }

private:
    const MiniProfileCard &_card;
};

} // namespace

// The fields must be in place before `_build`, which reads the width, the person and the callbacks
// from them.
MiniProfileCard::MiniProfileCard(PictureSources &sources, Fields fields, QWidget *parent)
    : QWidget(parent), _sources(sources), _fields(std::move(fields)) {
    setObjectName(QStringLiteral("miniProfileCard"));
    setFixedWidth(_fields.width);
    _build();
}

// The override replaces the user's style as a whole and is not merged with it: an override without
// colours hides the user's colours too.
ProfileStyle MiniProfileCard::effectiveStyle() const {
    return _fields.style ? *_fields.style : _fields.user.style.value_or(ProfileStyle());
}

// Rebuilds every part, so pointers taken earlier from `writeButton`, `profileButton`,
// `avatarButton` or `cover` are dead afterwards. `update` is needed as well, because the card's
// own gradient depends on the style and is not part of `_content`.
void MiniProfileCard::setStyle(std::optional<ProfileStyle> style) {
    _fields.style = std::move(style);
    _build();
    update();
}

QColor MiniProfileCard::panelColour() const {
    const QRgb surface = ThemeManager::of(this).scheme.surface;
    return kit::colour(surface, effectiveStyle().colors.isEmpty() ? 1 : kPanelOpacity);
}

void MiniProfileCard::_build() {
    // Takes all the old parts along and leaves the outer layout empty; on the first build it is
    // null and nothing happens. The pointers to optional parts are cleared because this build may
    // not make them again, while `_name` and `_avatarButton` are set on every build.
    delete _content;
    _writeButton = nullptr;
    _profileButton = nullptr;
    _cover = nullptr;
    // Colours of the theme are taken when drawn: the card may be made before it has a window.
    _content = new QWidget(this);
    const ProfileStyle style = effectiveStyle();
    const QList<QColor> background = ProfilePalette::colors(style.colors);
    const UserPublic &user = _fields.user;

    auto *column = new QVBoxLayout(_content);
    column->setContentsMargins(0, 0, 0, kPanelInset);
    column->setSpacing(0);

    auto *head = new QWidget(_content);
    // The children of the head are placed by hand, not by a layout, so its height has to be fixed
    // here.
    head->setFixedHeight(kHead);
    column->addWidget(head);
    QWidget *banner = nullptr;
    if (user.cover) {
        // Keeps only the first colour, by value. `value(0)` of an empty list is an invalid colour,
        // and the theme's background then stands in when the box is drawn.
        auto placeholder = [first = background.value(0)](const QWidget &box) {
            return first.isValid() ? first : kit::colour(ThemeManager::of(&box).colors.background);
        };
        _cover = new PublicPicture(_sources.client().media(), _sources.mpv(), *user.cover, true,
                                   new Fill(placeholder), _fields.width, head);
        // The cover is cut to the card's own corner radius, else its square corners would stick
        // out over the rounded background.
        _cover->setShape([](const QRectF &box) { return topRounded(box, kRadius); });
        banner = _cover;
    } else {
        banner = new Banner(background, head);
    }
    banner->setGeometry(0, 0, _fields.width, kBanner);
    // A missing or unknown effect id gives no view. The view is made after the banner, so it lies
    // above it, and it covers the whole head, not just the banner.
    if (const std::optional<ProfileEffect> effect = ProfileEffect::byId(style.effect)) {
        auto *particles = new ProfileEffectView(*effect, kEffectDensity, head);
        particles->setGeometry(0, 0, _fields.width, kHead);
    }

    // The colour is a callback, so the panel asks for it while drawing and needs no notice of a
    // new theme.
    auto *panel = new RoundBox([this](const QWidget &) { return panelColour(); }, kPanelRadius, _content);
    auto *texts = new QVBoxLayout(panel);
    texts->setContentsMargins(kPanelPaddingH, kPanelPaddingV, kPanelPaddingH, kPanelPaddingV);
    texts->setSpacing(0);
    _name = new StyledNameView(user.displayName, integersOf(style.name), {kit::font(kNamePx, QFont::DemiBold), {}}, 1,
                               panel);
    _name->setObjectName(QStringLiteral("miniProfileName"));
    // A first value from the theme known now; `showEvent` sets it again once the card is in its
    // window.
    _name->setSurface(panelColour());
    texts->addWidget(_name);
    texts->addSpacing(2);
    // People choose these texts: plain text only.
    auto *username = new TextLabel(QLatin1Char('@') + user.username, kUsernamePx, QFont::Normal,
                                   TextLabel::Tone::muted, panel);
    username->setObjectName(QStringLiteral("miniProfileUsername"));
    texts->addWidget(username);
    texts->addSpacing(2);
    texts->addWidget(new TextLabel(Fmt::presence(user, _sources.client().users().presenceKnown(user.id)), kPresencePx, QFont::Normal,
                                   user.online ? TextLabel::Tone::primary : TextLabel::Tone::muted, panel));
    // Without a bio the heading and its gaps go too, so no empty section remains.
    if (!user.bio.isEmpty()) {
        texts->addSpacing(10);
        texts->addWidget(new TextLabel(kAbout, kAboutPx, QFont::Medium, TextLabel::Tone::muted, panel));
        texts->addSpacing(2);
        auto *bio = new TextLabel(user.bio, kBioPx, QFont::Normal, TextLabel::Tone::normal, panel);
        bio->setObjectName(QStringLiteral("miniProfileBio"));
        bio->setMaxLines(kBioLines);
        texts->addWidget(bio);
    }
    // Writing needs someone other than oneself, a way to get the chat and a way to open it; if one
    // is lacking, the button is not made.
    const bool write = !_fields.isMe && _fields.onWrite && _fields.directChat;
    if (write || _fields.onProfile) {
        texts->addSpacing(kButtonsGap);
        auto *buttons = new QHBoxLayout;
        buttons->setSpacing(kButtonGap);
        if (write) {
            _writeButton = new Button(Button::Kind::filled, kWrite, panel);
            _writeButton->setIcon(Glyphs::chat(false));
            _writeButton->setMinimumHeight(kMiniButtonHeight);
            // `_busy` outlives a rebuild: if `setStyle` runs while the chat is being made, the new
            // button starts disabled as well.
            _writeButton->setEnabled(!_busy);
            // The click only starts the coroutine and returns; `_write` goes on by itself.
            connect(_writeButton, &Button::clicked, this, [this] { startDetached(_write(), kMiniWhat); });
            buttons->addWidget(_writeButton, 1);
        }
        if (_fields.onProfile) {
            _profileButton = new Button(Button::Kind::outlined, kProfile, panel);
            _profileButton->setIcon(Glyphs::person(false));
            _profileButton->setMinimumHeight(kMiniButtonHeight);
            connect(_profileButton, &Button::clicked, this, [this] { _fields.onProfile(); });
            // Both buttons have a stretch of 1, so they share the row evenly, and one alone fills
            // it.
            buttons->addWidget(_profileButton, 1);
        }
        texts->addLayout(buttons);
    }
    auto *inset = new QHBoxLayout;
    inset->setContentsMargins(kPanelInset, 0, kPanelInset, 0);
    inset->addWidget(panel);
    column->addLayout(inset);

    // A child of `_content` and not of the head: the head ends at 152 and would clip the ring,
    // which reaches 154. It is in no layout, hence the `move`.
    auto *avatar = new AvatarButton(_sources, user, _fields.style, *this, _content);
    avatar->move(kAvatarLeft, kAvatarTop);
    avatar->raise();
    connect(avatar, &Pressable::clicked, this, &MiniProfileCard::_openGallery);
    _avatarButton = avatar;

    // A widget can have only one layout, so the first build makes it and later ones reuse it.
    auto *outer = qobject_cast<QVBoxLayout *>(layout());
    if (!outer) {
        outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
    }
    outer->addWidget(_content);
    // A child given to a parent that is already visible starts hidden, which is the case when
    // `setStyle` rebuilds a card on screen.
    _content->show();
}

void MiniProfileCard::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Now in its window: the name reads on the panel of this window's theme.
    _name->setSurface(panelColour());
}

void MiniProfileCard::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    // A new theme comes as a new palette of the window.
    if (event->type() == QEvent::PaletteChange && _name) {
        // `_name` is null until the first build has made it, hence the check above.
        _name->setSurface(panelColour());
    }
}

// Paints what shows round the panel, under it when it is see-through, and in the head below the
// banner. No colours give the theme's flat surface; one colour is used for both ends; of more, the
// first two run from top to bottom.
void MiniProfileCard::paintEvent(QPaintEvent *) {
    const AppTheme &theme = ThemeManager::of(this);
    const QList<QColor> background = ProfilePalette::colors(effectiveStyle().colors);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    if (background.isEmpty()) {
        painter.fillPath(card, kit::colour(theme.scheme.surface));
        return;
    }
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, background.first());
    gradient.setColorAt(1, background.size() > 1 ? background[1] : background.first());
    painter.fillPath(card, gradient);
}

// The flag is kept even without a button, since `busy()` reports it and `_build` reads it.
void MiniProfileCard::_setBusy(bool busy) {
    _busy = busy;
    if (_writeButton) {
        _writeButton->setEnabled(!busy);
    }
}

// Asks `directChat` for the id of the chat, then hands it to `onWrite`. The card may be destroyed
// during the wait, so what is needed afterwards is copied into the coroutine first.
QCoro::Task<void> MiniProfileCard::_write() {
    if (!_fields.onWrite || !_fields.directChat) {
        co_return;
    }
    // Called from this copy, so the function stays alive even if opening the chat destroys the
    // card and its fields.
    const std::function<void(qint64)> onWrite = _fields.onWrite;
    const QPointer<MiniProfileCard> self(this);
    // May be called after the card is gone; the guarded pointer then makes it do nothing.
    std::function<void(bool)> busy = [self](bool on) {
        if (self) {
            self->_setBusy(on);
        }
    };
    const std::optional<qint64> chatId = co_await _fields.directChat(QPointer<QWidget>(this), _fields.user, std::move(busy));
    // No id means that there is no chat to open, and a card closed in the meantime no longer leads
    // anywhere.
    if (chatId && self) {
        onWrite(*chatId);
    }
}

// Without an opener a press on the avatar does nothing.
void MiniProfileCard::_openGallery() {
    if (_fields.openGallery) {
        _fields.openGallery(*this, _fields.user, _fields.isMe);
    }
}

} // namespace tazu
