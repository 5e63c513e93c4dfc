/*
 * Keeps one feed row ready to draw. layout() measures it and places the avatar, name and bubble;
 * paint(), hit() and tapChip() then read those places, so a layout must come first. The widgets
 * over the bubble are made by showLive() and given up by leaveScreen() or dropLive(). A width of
 * -1 marks the layout as stale: a round video that changes size and a drop that takes it back both
 * set it, and the next layout() measures again.
 */
#include "app/ui/chat/feed/feed_row_state.h"

#include "app/ui/chat/attachments/circle_attachment.h"
#include "app/ui/chat/feed/bubble_painter.h"
#include "app/ui/chat/feed/live_bodies.h"
#include "app/ui/nav/providers.h"
#include "app/ui/widgets/avatar.h"
#include "app/ui/widgets/bubble/bubble_chips.h"
#include "app/ui/widgets/bubble/message_bubble.h"
#include "app/ui/widgets/styled_name.h"

#include <QPainter>

#include <algorithm>

namespace tazu {

namespace {

constexpr double kColumn = 34;
constexpr double kColumnLeft = 8;
constexpr double kLinesColumn = 56;
constexpr double kLinesAvatar = 36;
constexpr double kLinesAvatarLeft = 10;
constexpr double kLinesAvatarTop = 2;
constexpr double kLinesNameRight = 8;
constexpr double kNameBase = 15.5;
constexpr double kNameSize = 14.5;
constexpr double kTint = 0.14;
const QString kNoName = QStringLiteral("?");

} // namespace

// The frame is copied, but its input stays a pointer that layout() and paint() read for the lines
// name, so the FeedInput must outlive that use. No bubble is made for service and wallpaper rows,
// nor for a vanishing message without motion, which layout() gives no height.
FeedRowState::FeedRowState(const FeedRow &row, const Frame &frame, const BubbleLook &look)
    : _row(row), _signature(rowSignature(row)), _frame(frame) {
    if (_row.kind == FeedRow::Kind::message && (!_row.head->vanishing || frame.motion)) {
        _bubble = std::make_unique<MessageBubble>(bubbleFieldsOf(_row, *frame.input, frame.maxWidth), *frame.actions,
                                                  look);
    }
}

FeedRowState::~FeedRowState() = default;

namespace {

// Built anew for measuring and for painting from the same inputs, so the name drawn fits the
// rectangle that layout() kept.
StyledName linesName(const FeedRow &row, const FeedInput &input, QRgb surface) {
    QFont font(input.style.fontFamily());
    font.setPixelSize(qRound(input.style.textSize / kNameBase * kNameSize));
    font.setWeight(QFont::DemiBold);
    return StyledName(row.linesName, row.authorColors, {font, QColor::fromRgb(MessageBubble::nameColor(row.senderId))},
                      QColor::fromRgba(surface));
}

} // namespace

double FeedRowState::layout(double width) {
    if (width == _width) {
        return _height;
    }
    _width = width;
    // A null rectangle means "not there" to hit() and paint(), so both are cleared before the
    // branches below, some of which set neither.
    _avatar = {};
    _name = {};
    if (_row.kind == FeedRow::Kind::message && _row.head->vanishing && !_frame.motion) {
        // Without motion a vanishing row takes no room.
        _height = 0;
        _dayHeight = 0;
        return _height;
    }
    _dayHeight = _row.dayHeader ? DayChip(*_row.dayHeader).height(width) : 0;
    if (!_bubble) {
        _height = _dayHeight + ServiceChip(_row.serviceText).height(width);
        return _height;
    }
    const double gap = MessageBubble::runGap(_frame.input->style.density);
    if (_frame.lines) {
        double y = _dayHeight;
        if (_row.runStart) {
            _avatar = QRectF(kLinesAvatarLeft, _dayHeight + gap + kLinesAvatarTop, kLinesAvatar, kLinesAvatar);
            const double room = std::max(1.0, width - kLinesColumn - kLinesNameRight);
            const QSizeF size = linesName(_row, *_frame.input, _frame.bubbleIn).size(room);
            _name = QRectF(kLinesColumn, _dayHeight + gap, size.width(), size.height());
            y = _name.bottom();
        }
        _bubbleAt = QPointF(kLinesColumn, y);
        const double bubbleHeight = _bubble->layout(width - kLinesColumn).size.height();
        // A short bubble still leaves room for the avatar at a run's start: with no day chip and a
        // gap of 4 the avatar ends at 4 + 2 + 36 = 42, so the row is at least 42 high.
        _height = std::max(y + bubbleHeight, _avatar.isNull() ? 0.0 : _avatar.bottom());
        return _height;
    }
    // The column is kept beside others' rows that show no avatar too, so the bubbles of a run line
    // up. A row 400 wide then gives its bubble 400 - 42 = 358.
    const bool column = _frame.avatarColumn && !_row.mine;
    const double left = column ? kColumnLeft + kColumn : 0;
    _bubbleAt = QPointF(left, _dayHeight);
    const double bubbleHeight = _bubble->layout(width - left).size.height();
    // The avatar stands a gap above the row's bottom, so the content is at least the avatar and
    // that gap high; under a shorter bubble it would reach up into the day chip.
    const double content = column ? std::max(bubbleHeight, kColumn + gap) : bubbleHeight;
    _height = _dayHeight + content;
    if (column && _row.tail) {
        _avatar = QRectF(kColumnLeft, _height - gap - kColumn, kColumn, kColumn);
    }
    return _height;
}

void FeedRowState::paint(QPainter &painter, const QRectF &clip) const {
    if (_height <= 0) {
        return;
    }
    if (_row.highlighted) {
        QColor tint = QColor::fromRgba(_frame.primary);
        tint.setAlphaF(float(kTint));
        painter.fillRect(QRectF(0, 0, _width, _height), tint);
    }
    if (_row.dayHeader) {
        DayChip(*_row.dayHeader).paint(painter, _width);
    }
    if (!_bubble) {
        painter.save();
        painter.translate(0, _dayHeight);
        ServiceChip(_row.serviceText).paint(painter, _width);
        painter.restore();
        return;
    }
    if (!_name.isNull()) {
        linesName(_row, *_frame.input, _frame.bubbleIn).paint(painter, _name);
    }
    painter.save();
    painter.translate(_bubbleAt);
    // The painter now works from the bubble's top left, so the clip, given in row coordinates, is
    // moved back by the same offset.
    paintBubble(painter, *_bubble, clip.translated(-_bubbleAt), 0);
    if (!_overlay || _overlay->isHidden()) {
        // Without its widget over the bodies the row draws it itself.
        paintBubbleOverlay(painter, *_bubble);
    }
    painter.restore();
}

// Avatar and name are tested first. For the bubble only its top left counts: a point right of it
// and below it hits the bubble, the empty space beside it included.
FeedRowState::Hit FeedRowState::hit(QPointF point) const {
    if (_avatar.contains(point)) {
        return Hit::avatar;
    }
    if (_name.contains(point)) {
        return Hit::name;
    }
    if (!_bubble) {
        return point.y() >= _dayHeight ? Hit::chip : Hit::none;
    }
    return point.y() >= _bubbleAt.y() && point.x() >= _bubbleAt.x() ? Hit::bubble : Hit::none;
}

// The empty callback only tells the chip that it has an action; nothing runs here, and the row's
// `tap` says which action it is. The day chip's height is taken off because paint() draws the chip
// that far down.
bool FeedRowState::tapChip(QPointF point) const {
    return !_bubble && ServiceChip(_row.serviceText, _row.tap == FeedRow::Tap::none ? std::function<void()>() : [] {})
                           .tap(point - QPointF(0, _dayHeight), _width);
}

// Makes the bodies on the first call and only places and shows them on later ones, until
// dropLive(). Their order is fixed: an entry for each live slot, then the avatar, then the
// overlay. The placing below finds them by that order.
void FeedRowState::showLive(Providers &providers, QWidget *parent, double left, double top) {
    _heardOutOfSight = false;
    if (!_live) {
        _live = true;
        if (_bubble) {
            for (const LiveSlot &slot : _bubble->layout().live) {
                // Kept even when null, so bodies and slots stay in step.
                _bodies.push_back(makeLiveBody(providers, *_bubble, slot, parent));
                _followSide(_bodies.back().get());
            }
        }
        if (!_avatar.isNull()) {
            Avatar::Fields fields;
            fields.userId = _row.senderId;
            if (_row.sender) {
                fields.name = _row.sender->displayName;
            } else {
                fields.name = _row.linesName.isEmpty() ? kNoName : _row.linesName;
            }
            fields.size = _avatar.width();
            auto avatar = std::make_unique<Avatar>(providers, fields, parent);
            avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
            _bodies.push_back(std::move(avatar));
        }
        if (_bubble && _bubble->layout().metaOverPicture) {
            auto overlay = std::make_unique<BubbleOverlay>(_bubble, parent);
            _overlay = overlay.get();
            _bodies.push_back(std::move(overlay));
        }
    }
    size_t i = 0;
    if (_bubble) {
        for (const LiveSlot &slot : _bubble->layout().live) {
            if (i < _bodies.size() && _bodies[i]) {
                _bodies[i]->setGeometry(slot.rect.translated(_bubbleAt + QPointF(left, top)).toRect());
            }
            ++i;
        }
    }
    if (!_avatar.isNull() && i < _bodies.size() && _bodies[i]) {
        _bodies[i]->setGeometry(_avatar.translated(left, top).toRect());
    }
    for (const auto &body : _bodies) {
        if (body) {
            body->show();
        }
    }
    // Comes after the loop that shows the bodies, since place() may have to hide the overlay
    // again, or raise it over the others.
    if (_overlay) {
        _overlay->place(_bubbleAt + QPointF(left, top));
    }
}

// When a round video changes its side, the bubble takes the new side, the layout is marked stale
// and the owner is called to measure again. Other bodies are left alone.
void FeedRowState::_followSide(QWidget *body) {
    auto *circle = qobject_cast<CircleAttachment *>(body);
    if (!circle) {
        return;
    }
    // The body dies with the row's bodies, before the row.
    QObject::connect(circle, &CircleAttachment::sideChanged, circle, [this, circle] {
        _bubble->setLiveSide(circle->side());
        _width = -1;
        if (_resized) {
            _resized();
        }
    });
}

bool FeedRowState::playsSound() const {
    return std::any_of(_bodies.begin(), _bodies.end(), [](const std::unique_ptr<QWidget> &body) {
        const auto *circle = qobject_cast<const CircleAttachment *>(body.get());
        return circle && circle->withSound();
    });
}

// While sound plays the bodies are only hidden and the row stays live, so showLive() brings back
// the same video instead of making a new one. The size has not changed, hence false.
bool FeedRowState::leaveScreen() {
    if (!playsSound()) {
        return dropLive();
    }
    for (const auto &body : _bodies) {
        if (body) {
            body->hide();
        }
    }
    _heardOutOfSight = true;
    return false;
}

bool FeedRowState::dropLive() {
    if (_heardOutOfSight) {
        // The round video's own end of sound can be what lets the row go: it is still on the stack, so its
        // bodies go once it has returned.
        for (std::unique_ptr<QWidget> &body : _bodies) {
            if (body) {
                body->hide();
                body.release()->deleteLater();
            }
        }
        _heardOutOfSight = false;
    }
    _bodies.clear();
    // The overlay was owned by the list just cleared, so the plain pointer must go with it;
    // paint() then draws the overlay itself.
    _overlay = nullptr;
    _live = false;
    if (!_bubble || !_bubble->liveSide()) {
        return false;
    }
    // A round video made again starts at its own size.
    _bubble->setLiveSide(std::nullopt);
    _width = -1;
    return true;
}

} // namespace tazu
