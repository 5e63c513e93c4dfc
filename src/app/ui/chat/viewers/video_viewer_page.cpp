/*
 * Fetches a whole video into memory, then plays it inside a page with a bar on top. The
 * constructor builds the widgets and the player, shows a progress ring and starts the loading
 * coroutine, which swaps the ring for the video once the bytes arrive. Errors from the player, the
 * loading and the setup meet in one method that replaces ring or video with a text. The video
 * widget works on the page's player, so it has to be deleted before the player is.
 */
#include "app/ui/chat/viewers/video_viewer_page.h"

#include "app/media/media_player.h"
#include "app/media/media_service.h"
#include "app/state/tazu_client.h"
#include "app/ui/chat/attachments/attachment_pieces.h"
#include "app/ui/chat/attachments/media_bytes.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/nav/escape_closes_page.h"
#include "app/ui/nav/providers.h"
#include "app/ui/nav/route_stack.h"
#include "app/ui/widgets/swipe_close_media.h"
#include "app/ui/widgets/video_view.h"
#include "app/ui/widgets/viewer_bar.h"
#include "util/detached.h"

#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace tazu {

namespace {

const QString kPlayFailed = QStringLiteral("Не удалось воспроизвести видео: ");
const QString kDefaultName = QStringLiteral("Tazu-видео.mp4");
constexpr int kErrorPx = 15;
constexpr int kErrorMargin = 24;

} // namespace

VideoViewerPage::VideoViewerPage(Providers &providers, RouteStack &routes, MediaRef ref,
                                 std::optional<QByteArray> local, SavePicker picker, QWidget *parent)
    : QWidget(parent), _providers(providers), _ref(std::move(ref)), _local(std::move(local)),
      _picker(std::move(picker)), _bar(new ViewerBar), _content(new QWidget) {
    setAccessibleName(QStringLiteral("Видео"));
    connect(_bar, &ViewerBar::backRequested, this, &VideoViewerPage::_close);
    auto *centre = new QVBoxLayout(_content);
    centre->setContentsMargins(0, 0, 0, 0);
    auto *body = new SwipeCloseMedia(_content, {}, kSwipeValue);
    auto *inner = new QWidget;
    auto *column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_bar);
    column->addWidget(body, 1);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The whole page content sits inside the Escape wrapper, the bar as well as the video.
    outer->addWidget(new EscapeClosesPage(routes, inner));

    try {
        MediaPlayer::Options options;
        _player = std::make_unique<MediaPlayer>(_providers.mpv(), options);
        connect(_player.get(), &MediaPlayer::error, this,
                [this](const QString &message) { _fail(kPlayFailed + message); });
    } catch (const std::exception &error) {
        // Without a player nothing is loaded: the page keeps its bar and the error text, and no
        // save button appears.
        _fail(QString::fromUtf8(error.what()));
        return;
    }
    _ring = new ProgressRing(kRing, std::nullopt, std::nullopt, _content);
    // A reference without an id has no download to follow, so the ring stays unbound.
    if (!_ref.id.isEmpty()) {
        _ring->bind(_providers.client().media().progressOf(_ref.id));
    }
    centre->addWidget(_ring, 0, Qt::AlignCenter);
    // A QCoro task runs at once up to its first suspension, so the player, the ring and the
    // content layout must exist before this call.
    startDetached(_start(), QStringLiteral("видео"));
}

// Members are destroyed before QWidget deletes its children, so leaving the video to its parent
// would let it outlive the player it refers to. The player is then disconnected so that an error
// emitted while it shuts down cannot call into a half-destroyed page.
VideoViewerPage::~VideoViewerPage() {
    delete _video;
    _video = nullptr;
    if (_player) {
        disconnect(_player.get(), nullptr, this, nullptr);
    }
}

QCoro::Task<void> VideoViewerPage::_start() {
    QPointer<VideoViewerPage> self(this);
    try {
        QByteArray bytes = co_await localOrFetched(_providers, _ref, _local);
        // The page may have been closed during the fetch; no member may be touched then.
        if (!self) {
            co_return;
        }
        // QByteArray shares its data, so keeping one for saving and moving the other into the
        // player does not duplicate the video.
        _bytes = bytes;
        _save = _bar->addAction(Glyphs::arrowDown(), QStringLiteral("Сохранить"));
        connect(_save, &ViewerButton::clicked, this, [this] {
            // The button exists only after the bytes are set, so dereferencing them here is valid.
            const QString name = _ref.name.isEmpty() ? kDefaultName : _ref.name;
            startDetached(saveBytes(*this, _providers, name, *_bytes, _ref.id, _picker), QStringLiteral("видео"));
        });
        // The player may have failed while the bytes were loading. The video can still be saved,
        // but the error text stays in place of playback.
        if (_error) {
            co_return;
        }
        delete _ring;
        _ring = nullptr;
        VideoView::Look look;
        look.fit = VideoView::Fit::contain;
        look.controls = true;
        _video = new VideoView(*_player, look, _content);
        _content->layout()->addWidget(_video);
        _player->open(std::move(bytes));
    } catch (const std::exception &error) {
        if (self) {
            _fail(QString::fromUtf8(error.what()));
        }
    }
}

// Can run at any stage and more than once: deleting a null ring or video does nothing, and a later
// error reuses the label and replaces its text.
void VideoViewerPage::_fail(const QString &text) {
    _error = text;
    delete _ring;
    _ring = nullptr;
    delete _video;
    _video = nullptr;
    if (!_errorLabel) {
        _errorLabel = new QLabel(_content);
        // Error messages are shown literally, even if they contain something that looks like
        // markup.
        _errorLabel->setTextFormat(Qt::PlainText);
        _errorLabel->setWordWrap(true);
        _errorLabel->setAlignment(Qt::AlignCenter);
        _errorLabel->setFont(kit::font(kErrorPx));
        _errorLabel->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
        _errorLabel->setContentsMargins(kErrorMargin, 0, kErrorMargin, 0);
        _content->layout()->addWidget(_errorLabel);
    }
    _errorLabel->setText(text);
    _errorLabel->show();
}

void VideoViewerPage::_close() {
    if (RouteStack *routes = RouteStack::of(this)) {
        routes->popContent(this);
    }
}

void VideoViewerPage::paintEvent(QPaintEvent *) {
    QPainter(this).fillRect(rect(), Qt::black);
}

} // namespace tazu
