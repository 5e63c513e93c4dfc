/*
 * Turns a call session into a laid-out screen. setSession() first derives which views apply, then
 * sets visibility and texts, and finally calls _arrange(), which places the parts by their hidden
 * flags and text heights. Two layouts share the area: an avatar column, and a compact header used
 * when video fills the window. The widgets are built once in the constructor, apart from the
 * devices panel, made each time it opens, and the avatar, made again for a new peer or size. User
 * actions go to the host, and their effect comes back through a later setSession().
 */
#include "app/ui/call/call_screen.h"

#include "app/calls/call_session.h"
#include "app/ui/call/call_controls.h"
#include "app/ui/call/call_devices_panel.h"
#include "app/ui/call/call_screen_layers.h"
#include "app/ui/call/call_style.h"
#include "app/ui/call/call_text.h"
#include "app/ui/call/call_texts.h"
#include "app/ui/call/call_video.h"
#include "app/ui/call/call_view_host.h"
#include "app/ui/call/screen_picker.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/snack_bar_host.h"
#include "app/ui/widgets/avatar.h"
#include "util/detached.h"

#include <QPainter>
#include <QPainterPath>

namespace tazu {
namespace {

using namespace call_style;

const QString kMinimize = QStringLiteral("Свернуть");
const QString kSecure = QStringLiteral("Сквозное шифрование");
const QString kSharing = QStringLiteral("Собеседник видит ваш экран");
const QString kPeerNoMic = QStringLiteral("У собеседника не работает микрофон");
const QString kPeerMicOff = QStringLiteral("У собеседника выключен микрофон");

constexpr int kCallGap = 8;
constexpr int kNameGap = 16;
constexpr int kHintBoxPadding = 12;
constexpr double kHintBoxRadius = 14;
constexpr QRgb kHintBoxFill = 0x99000000;

// The hint's dark rounded box over video.
class HintBox final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), kHintBoxRadius, kHintBoxRadius);
        painter.fillPath(shape, QColor::fromRgba(kHintBoxFill));
    }
};

// Phases other than active and ended share the ringing colours, so connecting keeps them until the
// call becomes active.
CallBackdrop::Colours coloursOf(CallPhase phase) {
    const QRgb *c = phase == CallPhase::active ? kActive : phase == CallPhase::ended ? kEnded : kRinging;
    return {c[0], c[1], c[2]};
}

} // namespace

// The fields are initialised in the order the header declares them, and a later sibling lies above
// an earlier one. Reordering the declarations therefore changes the stacking, and a container such
// as _peerInfo must stay ahead of the texts parented to it.
CallScreen::CallScreen(CallViewHost &host, Providers &providers, QWidget *parent)
    : QWidget(parent), _host(host), _providers(providers), _backdrop(new CallBackdrop(this)),
      _remote(new RemoteVideo(host.remoteRenderer(), this)),
      _self(new CallVideoView(host.localRenderer(), true, true, this)), _scrims(new CallScrims(this)),
      _minimize(new CallIconButton(Glyphs::arrowDown(), kMinimize, this)),
      _secure(new CallPill(Glyphs::lock(), kSecure, this)), _peerInfo(new QWidget(this)),
      _pulse(new CallPulse(_peerInfo)), _name(new CallText(kNamePx, QFont::Medium, 2, _peerInfo)),
      _status(new CallText(kStatusPx, QFont::Normal, 0, _peerInfo)),
      _hint(new CallText(kHintPx, QFont::Normal, 0, _peerInfo)), _compact(new QWidget(this)),
      _compactName(new CallText(kCompactNamePx, QFont::Medium, 1, _compact)),
      _compactStatus(new CallText(kStatusPx, QFont::Normal, 1, _compact)), _hintBox(new HintBox(this)),
      _boxedHint(new CallText(kHintPx, QFont::Normal, 0, _hintBox)),
      _sharing(new CallPill(Glyphs::screenShare(), kSharing, this)),
      _peerNoMic(new CallPill(Glyphs::micOff(), kPeerNoMic, this)),
      _peerMicOff(new CallPill(Glyphs::micOff(), kPeerMicOff, this)), _controls(new CallControls(host, this)),
      _preview(new CallVideoView(host.localRenderer(), true, true, this)) {
    setObjectName(QStringLiteral("callScreen"));
    // The backdrop fills the whole screen, so nothing under it is drawn: the
    // app behind would otherwise paint again with every step of the backdrop.
    setAttribute(Qt::WA_OpaquePaintEvent);
    _minimize->setObjectName(QStringLiteral("minimize"));
    _preview->setRadius(kPreviewRadius);
    _preview->setObjectName(QStringLiteral("preview"));
    _self->setObjectName(QStringLiteral("selfView"));
    // Tabular digits share one width, so a status whose numbers change does not shift sideways.
    for (CallText *text : {_status, _compactStatus}) {
        text->setTabular(true);
        text->setColour(kTextVariant);
    }
    _hint->setColour(kTextVariant);
    // The attribute covers the avatar inside the pulse too, so presses on it fall through to what
    // lies behind.
    _pulse->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(_minimize, &CallIconButton::clicked, this, [this] { _host.setMinimized(true); });
    connect(_controls, &CallControls::screenAsked, this,
            [this] { startDetached(shareScreen(*this, _host), QStringLiteral("экран")); });
    connect(&_host, &CallViewHost::message, this, [this](const QString &text) { SnackBarHost::of(*this).show(text); });
}

void CallScreen::setSession(const CallSession &s) {
    const CallPhase phase = s.phase;
    // The phase is tested besides the flag, so a session that ended with showRemoteVideo still set
    // shows no video.
    const bool remoteShown = s.showRemoteVideo && (phase == CallPhase::connecting || phase == CallPhase::active);
    const bool camShown = s.camOn && s.camTrack && phase != CallPhase::ended;
    // The own camera fills the window until the peer's video arrives or the call becomes active.
    // For example, an outgoing call with the camera on has _selfFull and _videoMode true and the
    // preview hidden; if it turns active without remote video, both become false, the avatar
    // returns and the camera moves to the preview.
    _selfFull = camShown && !remoteShown && phase != CallPhase::active;
    _videoMode = remoteShown || _selfFull;

    _backdrop->setColours(coloursOf(phase));
    _remote->setVisible(remoteShown);
    _remote->setSharedScreen(s.peerScreen);
    _self->setVisible(_selfFull);
    _scrims->setVisible(_videoMode);
    _preview->setVisible(camShown && !_selfFull);
    _minimize->setVisible(phase != CallPhase::ended);

    const QString status = callStatusText(s);
    const std::optional<QString> hint = callHintText(s);
    // Kept because _setAvatar() also runs on a resize, when no session is at hand.
    _peerId = s.peer.id;
    _peerName = s.peer.displayName;
    _peerInfo->setVisible(!_videoMode);
    _compact->setVisible(_videoMode);
    _name->setText(_peerName);
    _compactName->setText(_peerName);
    _status->setText(status);
    _compactStatus->setText(status);
    _hint->setText(hint.value_or(QString()));
    _hint->setVisible(hint.has_value());
    _boxedHint->setText(hint.value_or(QString()));
    // In video mode _hint is hidden along with its parent _peerInfo, so the box carries the same
    // text. hint() picks between the two by _videoMode.
    _hintBox->setVisible(_videoMode && hint);
    _pulse->setRinging(phase == CallPhase::outgoing || phase == CallPhase::incoming);

    const bool connected = phase == CallPhase::connecting || phase == CallPhase::active;
    _sharing->setVisible(s.sharing);
    _peerNoMic->setVisible(connected && s.peerNoMic);
    // A missing microphone takes precedence over a muted one, so the two pills never show
    // together.
    _peerMicOff->setVisible(connected && !s.peerNoMic && !s.peerMic);
    _controls->setSession(s);
    _openDevices(s.devicesOpen && phase != CallPhase::ended, s);
    // Must come last: the layout reads the hidden flags, texts and control heights set above.
    _arrange();
}

void CallScreen::_openDevices(bool open, const CallSession &session) {
    if (!open) {
        // A panel opened again asks for the devices again. The close may
        // come from inside the panel's own press: it goes after that.
        if (_devices) {
            // Deletion waits for the event loop, so the panel is hidden now to vanish at once.
            // Clearing the pointer keeps _arrange() off it and lets the next opening build a new
            // one.
            _devices->hide();
            _devices->deleteLater();
            _devices = nullptr;
        }
        return;
    }
    // A session change while the panel is open reuses it and just passes the new session on.
    if (!_devices) {
        _devices = new CallDevicesPanel(_host, this);
        _devices->setGeometry(rect());
        _devices->show();
    }
    _devices->raise();
    _devices->setSession(session);
}

CallText &CallScreen::name() const {
    return _videoMode ? *_compactName : *_name;
}

CallText &CallScreen::status() const {
    return _videoMode ? *_compactStatus : *_status;
}

CallText *CallScreen::hint() const {
    if (_videoMode) {
        // isHidden() reads the widget's own flag, so the answer holds even before the window is
        // shown; isVisible() would depend on the parents as well.
        return _hintBox->isHidden() ? nullptr : _boxedHint;
    }
    return _hint->isHidden() ? nullptr : _hint;
}

QWidget *CallScreen::minimizeButton() const {
    return _minimize->isHidden() ? nullptr : _minimize;
}

QStringList CallScreen::pills() const {
    QStringList out;
    for (CallPill *pill : {_secure, _sharing, _peerNoMic, _peerMicOff}) {
        if (!pill->isHidden()) {
            out.append(pill->text());
        }
    }
    return out;
}

// Builds a new avatar only when the peer or the size differs from the last one, as this runs on
// each layout of the avatar view. The size is a fifth of the height up to a cap: 600 px gives 120,
// and from 750 px up it stays at 150. The initial _avatarPeer of -1 makes the first call build
// one.
void CallScreen::_setAvatar() {
    const int size = int(std::min<double>(kAvatarShare * height(), kAvatarMax));
    if (_avatarPeer == _peerId && _avatarSize == size) {
        return;
    }
    _avatarPeer = _peerId;
    _avatarSize = size;
    Avatar::Fields fields;
    fields.userId = _peerId;
    fields.name = _peerName;
    fields.size = size;
    // The pulse takes ownership and deletes the avatar it held before.
    _pulse->setAvatar(new Avatar(_providers, fields), size);
}

void CallScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    _arrange();
}

// Runs after each session change and each resize. Heights are asked for a given width, so the
// column width comes first; then `bottom` climbs from the window's lower edge as the controls and
// pills take their room, and what is left goes to the hint box or the avatar column.
void CallScreen::_arrange() {
    const QRect all = rect();
    for (QWidget *layer : std::initializer_list<QWidget *>{_backdrop, _remote, _self, _scrims}) {
        layer->setGeometry(all);
    }
    if (_devices) {
        _devices->setGeometry(all);
    }
    const int w = width();
    const int column = std::max(0, w - 2 * kSidePadding);

    // The top bar.
    _minimize->move(kCallGap, (kTopBarHeight - _minimize->height()) / 2);
    _secure->move((w - _secure->width()) / 2, (kTopBarHeight - _secure->height()) / 2);

    // From the bottom: the buttons, then the pills above them.
    const int controlsHeight = _controls->heightForWidth(column);
    // With a height of 800 and controls 100 high, the controls start at 672 and the pills end at
    // 654. One 28 px pill then sits at 626 and leaves `bottom` at 618.
    int bottom = height() - kControlsBelow - controlsHeight;
    _controls->setGeometry(kSidePadding, bottom, column, controlsHeight);
    bottom -= kControlsAbove;
    // Listed from the lowest up. A hidden pill takes neither height nor gap.
    for (CallPill *pill : {_peerMicOff, _peerNoMic, _sharing}) {
        if (!pill->isHidden()) {
            bottom -= pill->height();
            pill->move((w - pill->width()) / 2, bottom);
            bottom -= kCallGap;
        }
    }

    const int top = kTopBarHeight;
    if (_videoMode) {
        const int nameHeight = _compactName->heightForWidth(column);
        const int statusHeight = _compactStatus->heightForWidth(column);
        _compact->setGeometry(kSidePadding, top, column, nameHeight + 4 + statusHeight);
        _compactName->setGeometry(0, 0, column, nameHeight);
        _compactStatus->setGeometry(0, nameHeight + 4, column, statusHeight);
        if (!_hintBox->isHidden()) {
            // The box is anchored at its lower edge, so a longer hint grows upwards. A 1000 px
            // window has a column of 968, which gives a 520 px box at x 240 with 496 px for the
            // text.
            const int boxWidth = std::min(kHintBoxMaxWidth, column);
            const int textWidth = boxWidth - 2 * kHintBoxPadding;
            const int textHeight = _boxedHint->heightForWidth(textWidth);
            const int boxHeight = textHeight + 2 * kHintBoxPadding;
            _hintBox->setGeometry((w - boxWidth) / 2, bottom - boxHeight, boxWidth, boxHeight);
            _boxedHint->setGeometry(kHintBoxPadding, kHintBoxPadding, textWidth, textHeight);
        }
    } else {
        // Has to precede the sums below, which use _avatarSize and the pulse's width.
        _setAvatar();
        // The avatar, name, status and hint, centred in the free height.
        const int nameHeight = _name->heightForWidth(column);
        const int statusHeight = _status->heightForWidth(column);
        const int hintHeight = _hint->isHidden() ? 0 : _hint->heightForWidth(column);
        const int contentHeight = _avatarSize + kNameGap + nameHeight + 4 + statusHeight +
                                  (hintHeight > 0 ? kCallGap + hintHeight : 0);
        const int free = std::max(0, bottom - top);
        _peerInfo->setGeometry(kSidePadding, top, column, free);
        // When the content is taller than the free height, it starts at the top and runs over at
        // the bottom.
        int y = std::max(0, (free - contentHeight) / 2);
        // The pulse is wider than the avatar to leave room for its rings, so it is moved up by
        // half the difference to put the avatar itself at y. An avatar of 150 has a pulse of 240,
        // placed at y - 45.
        const int ring = _pulse->width();
        _pulse->move((column - ring) / 2, y - (ring - _avatarSize) / 2);
        y += _avatarSize + kNameGap;
        _name->setGeometry(0, y, column, nameHeight);
        y += nameHeight + 4;
        _status->setGeometry(0, y, column, statusHeight);
        y += statusHeight + kCallGap;
        _hint->setGeometry(0, y, column, hintHeight);
    }

    // The own preview, top right.
    const int previewWidth = w >= kPreviewWideFrom ? kPreviewWide : kPreviewNarrow;
    _preview->setGeometry(w - kPreviewInset - previewWidth, kPreviewTop, previewWidth,
                          int(previewWidth * kPreviewAspect));
    // The raises go in this order so that an open devices panel also covers the preview.
    _preview->raise();
    if (_devices) {
        _devices->raise();
    }
}

} // namespace tazu
