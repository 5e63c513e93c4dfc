/*
 * Shows a group's header and updates it by comparing new fields with the old ones. setFields swaps
 * the fields and passes the previous ones to _apply, which rebuilds the avatar and cover picture
 * only where their inputs differ and refreshes texts, progress and cursors each time. Cover and
 * AvatarRing keep a reference to the banner and read its fields when they paint or are clicked, so
 * they hold no copy to keep in step. The ring is placed by hand over the cover's lower edge,
 * outside the layout.
 */
#include "app/ui/groups/group_banner.h"

#include "app/look/appearance.h"
#include "app/state/tazu_client.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/text_label.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/nav/providers.h"
#include "app/ui/widgets/avatar.h"
#include "app/ui/widgets/group_chat_avatar.h"
#include "app/ui/widgets/pictures/public_picture.h"
#include "app/ui/widgets/pictures/upload_overlays.h"
#include "app/ui/widgets/profile_palette.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace tazu {

namespace {

const QString kGroup = QStringLiteral("Группа");

// The share of black mixed into the second gradient colour when a face brings fewer than two.
constexpr double kDarken = 0.28;
constexpr int kTitlePx = 22;
constexpr int kAboutPx = 15;
constexpr int kSubtitlePx = 14;
constexpr int kMessagePx = 14;
constexpr int kTextPadding = 20;
constexpr int kTextGap = 6;
// Covers are wide: this many pixels across are enough for any window.
constexpr int kCoverDecodeWidth = 1600;


// A tap on a part of the banner, when it has an action.
void tapOn(QWidget &part, const std::function<void()> &action) {
    // The cursor is the only sign that a part reacts, so it is set again whenever the fields
    // change.
    part.setCursor(action ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// Runs a part's action on a left click released over it. The action comes
// by value: it may give the banner new fields, which replace the stored one
// while this copy runs.
void tapped(const QWidget &part, const QMouseEvent &event, std::function<void()> action) {
    // The release must also lie inside the part, so pressing and dragging off it cancels the tap.
    if (action && event.button() == Qt::LeftButton && part.rect().contains(event.position().toPoint())) {
        action();
    }
}

} // namespace

QList<QColor> groupBannerColors(const GroupFace &face, const QColor &fallback) {
    // Colours past the second are ignored. With one colour c the result is c and c darkened by
    // 0.28; with none the fallback takes the place of c. The result has two entries in each case,
    // which the cover's gradient relies on.
    if (face.bg.size() >= 2) {
        return {ProfilePalette::color(face.bg.at(0)), ProfilePalette::color(face.bg.at(1))};
    }
    const QColor first = face.bg.isEmpty() ? fallback : ProfilePalette::color(face.bg.front());
    return {first, ProfilePalette::towardsBlack(first, kDarken)};
}

namespace {

// The cover area: the gradient, the cover picture over it and its progress.
class Cover final : public QWidget {
public:
    explicit Cover(GroupBanner &banner) : QWidget(&banner), _banner(banner) {
        setObjectName(QStringLiteral("groupCover"));
        setFixedHeight(GroupBanner::kCoverHeight);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        // Read at paint time, so new face colours need only an update() of the cover, which _apply
        // requests.
        const QList<QColor> colours =
            groupBannerColors(_banner.fields().face, kit::colour(ThemeManager::of(this).scheme.primary));
        QLinearGradient gradient(QPointF(0, 0), QPointF(width(), height()));
        gradient.setColorAt(0, colours.front());
        gradient.setColorAt(1, colours.back());
        painter.fillRect(rect(), gradient);
    }
    void resizeEvent(QResizeEvent *) override {
        // The picture and the progress are not in a layout and must follow the cover's size. Only
        // direct children are touched, since what lies inside them is theirs to arrange.
        for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            child->setGeometry(rect());
        }
    }
    void mouseReleaseEvent(QMouseEvent *event) override { tapped(*this, *event, _banner.fields().onCover); }

private:
    GroupBanner &_banner;
};

// The surface-coloured circle around the avatar, with its upload veil.
class AvatarRing final : public QWidget {
public:
    explicit AvatarRing(GroupBanner &banner) : QWidget(&banner), _banner(banner) {
        setObjectName(QStringLiteral("groupAvatar"));
        // The rim is added on both sides: 84 + 2 * 4 = 92 pixels each way.
        setFixedSize(GroupBanner::kAvatarSize + 2 * GroupBanner::kRim, GroupBanner::kAvatarSize + 2 * GroupBanner::kRim);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(kit::colour(ThemeManager::of(this).scheme.surface));
        painter.drawEllipse(QRectF(rect()));
    }
    void mouseReleaseEvent(QMouseEvent *event) override { tapped(*this, *event, _banner.fields().onAvatar); }

private:
    GroupBanner &_banner;
};

} // namespace

GroupBanner::GroupBanner(Providers &providers, Fields fields, QWidget *parent)
    : QWidget(parent), _providers(providers), _fields(std::move(fields)), _cover(new Cover(*this)),
      _avatarRing(new AvatarRing(*this)), _title(new TextLabel({}, kTitlePx, QFont::DemiBold)),
      _about(new TextLabel({}, kAboutPx, QFont::Normal, TextLabel::Tone::muted)),
      _subtitle(new TextLabel({}, kSubtitlePx, QFont::Normal, TextLabel::Tone::muted)),
      _message(new TextLabel({}, kMessagePx, QFont::Normal, TextLabel::Tone::error)) {
    setObjectName(QStringLiteral("groupBanner"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_cover);
    column->addSpacing(kTitleGap);
    // The lines keep to the top of their room, so height given beyond theirs
    // goes under them, never between them. A stretch would do the same but
    // make the whole banner claim a page's spare height.
    auto *lines = new QWidget;
    auto *texts = new QVBoxLayout(lines);
    texts->setContentsMargins(kTextPadding, 0, kTextPadding, 0);
    texts->setSpacing(kTextGap);
    for (TextLabel *label : {_title, _about, _subtitle, _message}) {
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        texts->addWidget(label);
    }
    column->addWidget(lines, 0, Qt::AlignTop);
    // The text block became a child of the banner after the ring did and would otherwise be
    // stacked over the part of the ring that hangs below the cover.
    _avatarRing->raise();
    // Passing the current fields as the old ones would show no difference, so the first flag
    // forces the pictures to be rebuilt.
    connect(&providers.appearance(), &Appearance::changed, this, [this] { _apply(_fields, true); });
    _apply(_fields, true);
}

GroupBanner::~GroupBanner() = default;

void GroupBanner::setFields(Fields fields) {
    // _fields must hold the new values before _apply runs, because _apply reads them there and
    // Cover and AvatarRing reach them through fields().
    const Fields old = std::exchange(_fields, std::move(fields));
    _apply(old, false);
}

void GroupBanner::_apply(const Fields &old, bool first) {
    const GroupFace &face = _fields.face;
    const QString name = _fields.title.isEmpty() ? kGroup : _fields.title;
    if (first || old.face.avatar != face.avatar || old.face.avatarAnim != face.avatarAnim || old.title != name ||
        old.chatId != _fields.chatId) {
        delete _avatar;
        Avatar::Fields avatar;
        // The avatar's id is derived from the chat id, which is why a changed chatId also rebuilds
        // it.
        avatar.userId = groupAvatarId(_fields.chatId);
        avatar.name = name;
        avatar.size = kAvatarSize;
        avatar.alwaysPlay = true;
        avatar.avatar = face.avatar;
        avatar.avatarAnim = face.avatarAnim;
        _avatar = new Avatar(_providers, std::move(avatar), _avatarRing);
        _avatar->setGeometry(kRim, kRim, kAvatarSize, kAvatarSize);
        // Clicks pass through to the ring, which owns the tap action.
        _avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
        _avatar->show();
    }
    if (first || old.face.cover != face.cover) {
        delete _coverPicture;
        // Cleared at once because the new face may have no cover, and the pointer is handed out by
        // coverPicture().
        _coverPicture = nullptr;
        if (face.cover && !face.cover->isEmpty()) {
            auto *placeholder = new QWidget;
            // Keeps the gradient visible behind the placeholder.
            placeholder->setAttribute(Qt::WA_TranslucentBackground);
            _coverPicture = new PublicPicture(_providers.client().media(), _providers.mpv(), *face.cover, true,
                                              placeholder, kCoverDecodeWidth, _cover);
            // The cover's resizeEvent sizes children only when the cover itself is resized, so a
            // child made between resizes needs its geometry here.
            _coverPicture->setGeometry(_cover->rect());
            _coverPicture->show();
        }
    }
    if (_fields.coverProgress) {
        if (!_coverProgress) {
            _coverProgress = new CoverUploadProgress(*_fields.coverProgress, _cover);
            _coverProgress->setGeometry(_cover->rect());
            _coverProgress->show();
        }
        _coverProgress->setProgress(*_fields.coverProgress);
        // A cover picture made just above would lie over a progress that already existed.
        _coverProgress->raise();
    } else {
        // The exchange leaves null behind, so the next upload makes a new widget instead of using
        // a deleted one.
        delete std::exchange(_coverProgress, nullptr);
    }
    const bool rounded = _providers.appearance().roundedAvatars();
    // The veil is cut to the avatar's shape when it is made, so it can be reused only while that
    // shape is unchanged; otherwise only the number moves.
    if (_fields.avatarProgress && _avatarScrim && _scrimRounded == rounded) {
        _avatarScrim->setProgress(*_fields.avatarProgress);
    } else if (_fields.avatarProgress) {
        // Made afresh when the avatars' shape changes.
        delete _avatarScrim;
        _scrimRounded = rounded;
        _avatarScrim = new AvatarUploadScrim(*_fields.avatarProgress,
                                             Avatar::shapeOf(QRectF(0, 0, kAvatarSize, kAvatarSize), rounded), _avatarRing);
        _avatarScrim->setGeometry(kRim, kRim, kAvatarSize, kAvatarSize);
        _avatarScrim->show();
    } else {
        delete std::exchange(_avatarScrim, nullptr);
    }
    tapOn(*_cover, _fields.onCover);
    tapOn(*_avatarRing, _fields.onAvatar);
    _title->setText(name);
    _about->setText(_fields.about);
    _about->setVisible(!_fields.about.isEmpty());
    _subtitle->setText(_fields.subtitle);
    _subtitle->setVisible(!_fields.subtitle.isEmpty());
    _message->setText(_fields.message.value_or(QString()));
    // Visibility follows the presence of a message, not its length, unlike the description and the
    // subtitle.
    _message->setVisible(_fields.message.has_value());
    _cover->update();
    _placeAvatar();
}

void GroupBanner::_placeAvatar() {
    // The ring's bottom ends kOverlap below the cover: y = 168 + 36 - 92 = 112, so it spans 112 to
    // 204. At a width of 600, x = (600 - 92) / 2 = 254.
    _avatarRing->move((width() - _avatarRing->width()) / 2, kCoverHeight + kOverlap - _avatarRing->height());
}

void GroupBanner::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    _placeAvatar();
}

} // namespace tazu
