/*
 * Builds a profile's header in two stages. _sync runs on user, appearance and upload changes,
 * takes a snapshot with _look and compares it with the last one built; only a difference makes
 * _build recreate the pictures and the name. _follow then runs every time and brings the upload
 * overlays and the text lines up to date on the widgets that exist. _place sets positions by hand
 * inside _block, because the band, avatar and effect overlap there, which a column layout would
 * not allow.
 */
#include "app/ui/widgets/profile/profile_header.h"

#include "app/look/appearance.h"
#include "app/state/picture_busy.h"
#include "app/state/tazu_client.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/text_label.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/widgets/avatar.h"
#include "app/ui/widgets/pictures/public_picture.h"
#include "app/ui/widgets/pictures/upload_overlays.h"
#include "app/ui/widgets/profile/profile_effect.h"
#include "app/ui/widgets/profile/profile_effect_view.h"
#include "app/ui/widgets/profile_palette.h"
#include "app/ui/widgets/styled_name.h"
#include "app/ui/widgets/widget_sources.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tazu {

namespace {

const QString kAvatarLabel = QStringLiteral("avatar");
const QString kCoverLabel = QStringLiteral("cover");

constexpr int kHeaderNamePx = 22;
constexpr int kSubtitlePx = 14;
constexpr int kMessagePx = 13;
constexpr int kNameGap = 12;
constexpr int kTextGap = 4;
constexpr int kPaddingH = 16;
constexpr double kBandDensity = 1;
constexpr double kBareDensity = 0.6;
constexpr double kDarken = 0.3;
// Covers are wide: this many pixels across are enough for any window.
constexpr int kCoverDecodeWidth = 1600;


// The band under the cover: the style's colours or the theme's background.
class Band final : public QWidget {
public:
    Band(QList<QColor> colours, QWidget *parent) : QWidget(parent), _colours(std::move(colours)) {
        setObjectName(QStringLiteral("profileBand"));
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        if (_colours.isEmpty()) {
            painter.fillRect(rect(), kit::colour(ThemeManager::of(this).colors.background));
            return;
        }
        QLinearGradient gradient(QPointF(0, 0), QPointF(width(), height()));
        gradient.setColorAt(0, _colours.front());
        // A single colour still gives a gradient: its far end is the same colour with each channel
        // at 70 %, so a red of 200 ends at 140.
        gradient.setColorAt(1, _colours.size() > 1 ? _colours.at(1) : ProfilePalette::towardsBlack(_colours.front(), kDarken));
        painter.fillRect(rect(), gradient);
    }
    void resizeEvent(QResizeEvent *) override {
        // Direct children are stretched over the whole band, so the cover picture and the upload
        // progress follow its size without being placed by _place.
        for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            child->setGeometry(rect());
        }
    }

private:
    QList<QColor> _colours;
};

// A plain box of one colour, or of the theme's background without one.
class ColourBox final : public QWidget {
public:
    ColourBox(std::optional<QColor> colour) : _colour(colour) {}

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter(this).fillRect(rect(), _colour.value_or(kit::colour(ThemeManager::of(this).colors.background)));
    }

private:
    std::optional<QColor> _colour;
};

// Holds the avatar: the surface-coloured ring when on a band, the tap.
class AvatarHolder final : public QWidget {
public:
    AvatarHolder(int ring, bool rounded, std::function<void()> onTap, QWidget *parent)
        : QWidget(parent), _ring(ring), _rounded(rounded), _onTap(std::move(onTap)) {
        setObjectName(QStringLiteral("profileAvatar"));
        if (_onTap) {
            setCursor(Qt::PointingHandCursor);
        }
    }

protected:
    void paintEvent(QPaintEvent *) override {
        // A ring of 0 means there is no band behind the avatar, so nothing needs to separate the
        // two.
        if (_ring == 0) {
            return;
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(Avatar::shapeOf(QRectF(rect()), _rounded), kit::colour(ThemeManager::of(this).scheme.surface));
    }
    void mouseReleaseEvent(QMouseEvent *event) override {
        // The button must be released inside the holder, so pressing and then dragging off it
        // cancels the tap.
        if (_onTap && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
            _onTap();
        }
    }

private:
    int _ring;
    bool _rounded;
    std::function<void()> _onTap;
};

} // namespace

// What the header's pictures and layout are made of; a change rebuilds them.
struct ProfileHeader::Look {
    qint64 userId = 0;
    QString name;
    std::optional<QString> avatar;
    std::optional<QString> avatarAnim;
    std::optional<QString> cover;
    QList<RgbColour> colours;
    QList<RgbColour> nameColours;
    std::optional<QString> effect;
    bool band = false;
    bool rounded = false;
    int size = 0;

    // The defaulted comparison covers each field, so a field added to Look triggers rebuilds as
    // soon as _look fills it in.
    friend bool operator==(const Look &, const Look &) = default;
};

ProfileHeader::ProfileHeader(PictureSources &sources, Fields fields, QWidget *parent)
    : QWidget(parent), _sources(sources), _fields(std::move(fields)), _block(new QWidget),
      _texts(new QVBoxLayout), _subtitle(new TextLabel({}, kSubtitlePx, QFont::Normal, TextLabel::Tone::muted)),
      _message(new TextLabel({}, kMessagePx, QFont::Normal, TextLabel::Tone::error)) {
    setObjectName(QStringLiteral("profileHeader"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_block);
    column->addSpacing(kNameGap);
    _texts->setContentsMargins(kPaddingH, 0, kPaddingH, 0);
    _texts->setSpacing(kTextGap);
    for (TextLabel *label : {_subtitle, _message}) {
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        _texts->addWidget(label);
    }
    column->addLayout(_texts);
    column->addStretch();
    connect(&sources.client().pictureBusy(), &PictureBusy::changed, this, &ProfileHeader::_sync);
    connect(&sources.appearance(), &Appearance::changed, this, &ProfileHeader::_sync);
    // The first build happens inside the constructor, so _avatarHolder is set before a caller can
    // reach avatarArea, which dereferences it.
    _sync();
}

// Defined here because destroying the unique_ptr needs the complete Look, which the header only
// declares.
ProfileHeader::~ProfileHeader() = default;

void ProfileHeader::setUser(const UserPublic &user) {
    _fields.user = user;
    _sync();
}

bool ProfileHeader::hasBand() const {
    return _built && _built->band;
}

Avatar *ProfileHeader::avatar() const {
    return _avatar;
}

PublicPicture *ProfileHeader::coverPicture() const {
    return _coverPicture;
}

AvatarUploadScrim *ProfileHeader::uploadScrim() const {
    return _scrim;
}

CoverUploadProgress *ProfileHeader::coverProgress() const {
    return _coverProgress;
}

QString ProfileHeader::message() const {
    // isVisibleTo ignores whether the header itself is on screen, so the message can be read
    // before the header is shown.
    return _message->isVisibleTo(this) ? _message->text() : QString();
}

ProfileHeader::Look ProfileHeader::_look() const {
    const UserPublic &user = _fields.user;
    const PictureBusy &busy = _sources.client().pictureBusy();
    Look look;
    look.userId = user.id;
    look.name = user.displayName;
    look.avatar = user.avatar;
    look.avatarAnim = user.avatarAnim;
    look.cover = user.cover;
    if (user.style) {
        look.colours = user.style->colors;
        look.nameColours = user.style->name;
        look.effect = user.style->effect;
    }
    // A cover upload alone also opens the band, so that a profile with no cover and no colours has
    // somewhere to show the progress.
    look.band = user.cover || !look.colours.isEmpty() || busy.label() == kCoverLabel;
    look.rounded = _sources.appearance().roundedAvatars();
    look.size = _fields.avatarSize;
    return look;
}

void ProfileHeader::_sync() {
    Look look = _look();
    if (!_built || !(*_built == look)) {
        // Stored before _build, which reads its input from _built.
        _built = std::make_unique<Look>(std::move(look));
        _build();
    }
    // Runs even without a rebuild: upload progress, the subtitle and the error text are not part
    // of Look.
    _follow();
}

void ProfileHeader::_build() {
    const Look &look = *_built;
    // Deleting the direct children takes the overlays and pictures nested in them along. The
    // QPointer members turn null by themselves, while the raw _band and _effect are cleared by
    // hand below.
    for (QWidget *child : _block->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        delete child;
    }
    _band = nullptr;
    _effect = nullptr;
    QList<QColor> colours;
    for (const RgbColour colour : look.colours) {
        colours.append(ProfilePalette::color(colour));
    }
    const int size = look.size;
    const int ring = look.band ? kRing : 0;
    // The height ends exactly at the avatar holder's lower edge. For a size of 96 it is 48 + 180 +
    // 4 = 232 with a band, and 18 + 96 = 114 without one.
    _block->setFixedHeight(look.band ? size / 2 + kBandHeight + kRing : kTopWithoutBand + size);
    if (look.band) {
        _band = new Band(colours, _block);
        if (look.cover) {
            std::optional<QColor> first;
            if (!colours.isEmpty()) {
                first = colours.front();
            }
            _coverPicture = new PublicPicture(_sources.client().media(), _sources.mpv(), *look.cover, true,
                                              new ColourBox(first), kCoverDecodeWidth, _band);
        }
    }
    _avatarHolder = new AvatarHolder(ring, look.rounded, _fields.onAvatar, _block);
    // The ring adds its width on both sides: a size of 96 gives a holder of 104, with the avatar 4
    // pixels in from each edge.
    _avatarHolder->setFixedSize(size + 2 * ring, size + 2 * ring);
    Avatar::Fields avatar;
    avatar.userId = look.userId;
    avatar.name = look.name;
    avatar.size = size;
    avatar.alwaysPlay = true;
    avatar.style = _fields.user.style;
    avatar.avatar = look.avatar;
    avatar.avatarAnim = look.avatarAnim;
    _avatar = new Avatar(_sources, std::move(avatar), _avatarHolder);
    _avatar->setGeometry(ring, ring, size, size);
    // Lets the mouse through to the holder, which is the widget that handles the tap.
    _avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (const std::optional<ProfileEffect> effect = ProfileEffect::byId(look.effect)) {
        _effect = new ProfileEffectView(*effect, look.band ? kBandDensity : kBareDensity, _block);
        _effect->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // The name sits in _texts and not in _block, so the loop above did not remove it. On the first
    // build the pointer is null and the delete does nothing.
    delete _name;
    const StyledName::Style style{kit::font(kHeaderNamePx, QFont::Medium), QColor()};
    QList<qint64> nameColours(look.nameColours.begin(), look.nameColours.end());
    _name = new StyledNameView(look.name, nameColours, style, 2);
    _name->setAlignment(Qt::AlignHCenter);
    // Index 0 keeps the new name above the subtitle and the message, which stay in the layout
    // across rebuilds.
    _texts->insertWidget(0, _name);
    // Qt keeps a child hidden when it is created under a parent that is already visible, so after
    // a later rebuild the new widgets need an explicit show.
    for (QWidget *child : _block->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        child->show();
    }
    _place();
}

void ProfileHeader::_follow() {
    const PictureBusy &busy = _sources.client().pictureBusy();
    const int size = _built->size;
    if (busy.label() == kAvatarLabel) {
        // The overlay is made once per upload, or again when a rebuild has deleted it with its
        // holder; otherwise only its progress changes.
        if (!_scrim) {
            _scrim = new AvatarUploadScrim(busy.progress(), Avatar::shapeOf(QRectF(0, 0, size, size), _built->rounded),
                                           _avatarHolder);
            _scrim->setGeometry(_avatar->geometry());
            _scrim->show();
        }
        _scrim->setProgress(busy.progress());
    } else {
        // The QPointer is null after the delete, so repeated calls with no avatar upload do
        // nothing.
        delete _scrim.data();
    }
    if (busy.label() == kCoverLabel && _band) {
        if (!_coverProgress) {
            _coverProgress = new CoverUploadProgress(busy.progress(), _band);
            _coverProgress->setGeometry(_band->rect());
            _coverProgress->show();
        }
        _coverProgress->setProgress(busy.progress());
    } else {
        delete _coverProgress.data();
    }
    _subtitle->setText(_fields.subtitle);
    _subtitle->setTone(_fields.subtitleTone);
    _subtitle->setVisible(!_fields.subtitle.isEmpty());
    const std::optional<MeDto> &me = _sources.client().me();
    // The busy state belongs to the client and reaches every header, so the ids are compared to
    // keep the error off other users' profiles. Signed out, there is no match.
    const bool own = me && me->user.id == _fields.user.id;
    _message->setText(busy.message().value_or(QString()));
    _message->setVisible(own && busy.message().has_value());
}

void ProfileHeader::_place() {
    const int width = _block->width();
    if (_band) {
        _band->setGeometry(0, 0, width, kBandHeight);
    }
    // Centres the holder on the band's lower edge. With a height of 104 the top is 180 - 52 = 128,
    // and the bottom at 232 meets the block's height.
    const int top = _band ? kBandHeight - _avatarHolder->height() / 2 : kTopWithoutBand;
    _avatarHolder->move((width - _avatarHolder->width()) / 2, top);
    if (_effect) {
        // With a band the particles cover the whole block, otherwise just the avatar's square.
        // Raising the layer puts it over the avatar, and taps still pass through it.
        _effect->setGeometry(_band ? _block->rect() : _avatarHolder->geometry());
        _effect->raise();
    }
}

void ProfileHeader::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The layout has to run first: _place reads the width of _block, which would otherwise still
    // be the old one.
    layout()->activate();
    _place();
}

} // namespace tazu
