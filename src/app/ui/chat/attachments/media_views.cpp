/*
 * Picks the widget for a message's media and gives it its size. While an upload band is due, the
 * widget is wrapped: in an album the band lies over the tile's lower edge, elsewhere it is added
 * below. The wrappers take the finished view over as their child, so the caller handles one widget
 * either way.
 */
#include "app/ui/chat/attachments/media_views.h"

#include "app/data/chat_message.h"
#include "app/data/media_ref.h"
#include "app/ui/chat/attachments/circle_attachment.h"
#include "app/ui/chat/attachments/file_attachment.h"
#include "app/ui/chat/attachments/photo_attachment.h"
#include "app/ui/chat/attachments/video_attachment.h"
#include "app/ui/chat/attachments/voice_attachment.h"
#include "app/ui/kit/kit_style.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/nav/providers.h"
#include "app/ui/widgets/bubble/upload_progress_view.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tazu {

namespace {

// The surface under an album tile's upload band.
constexpr double kBandOpacity = 0.9;

} // namespace

namespace {

// The surface at 90 % under an album tile's upload band.
class BandSurface final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter(this).fillRect(rect(), kit::colour(ThemeManager::of(this).scheme.surface, kBandOpacity));
    }
};

// An album tile while its message is sent: the view fills the tile, the
// upload band lies along its bottom.
class UploadingTile final : public QWidget {
public:
    // Ownership passes from the unique_ptr to this widget through setParent. The view is lowered
    // because it joins after the surface and would otherwise cover the band.
    UploadingTile(std::unique_ptr<QWidget> view, const UploadProgress &progress, QWidget *parent)
        : QWidget(parent), _view(view.release()), _surface(new BandSurface(this)),
          _band(new UploadProgressView(progress, _surface)) {
        _view->setParent(this);
        _view->lower();
    }

protected:
    void resizeEvent(QResizeEvent *) override {
        _view->setGeometry(rect());
        const int h = _band->heightForWidth(width());
        // The surface is placed in the tile, the band inside the surface: in a 120 by 90 tile a
        // band 20 high puts the surface at y 70 and the band at 0.
        _surface->setGeometry(0, height() - h, width(), h);
        _band->setGeometry(0, 0, width(), h);
    }

private:
    QWidget *_view;
    BandSurface *_surface;
    UploadProgressView *_band;
};

// A view and, under it, the upload progress exactly as wide as the box.
class UploadingColumn final : public QWidget {
public:
    // Laid out once, with no resize handling. A 200 by 150 view with a band 300 wide and 20 high
    // makes a column of 300 by 170.
    UploadingColumn(std::unique_ptr<QWidget> view, QSize viewSize, const UploadProgress &progress, int width,
                    QWidget *parent)
        : QWidget(parent), _view(view.release()), _band(new UploadProgressView(progress, this)) {
        _view->setParent(this);
        _view->setGeometry(QRect(QPoint(0, 0), viewSize));
        _band->setGeometry(0, viewSize.height(), width, _band->heightForWidth(width));
        resize(std::max(width, viewSize.width()), viewSize.height() + _band->height());
    }

private:
    QWidget *_view;
    UploadProgressView *_band;
};

} // namespace

// A parent that is not null owns the result too, so the caller must release the pointer before
// that parent dies, or the widget is deleted twice.
std::unique_ptr<QWidget> buildAttachment(Providers &providers, const ChatMessage &message, const MediaRef &ref,
                                         bool mine, double maxWidth, const AttachmentOptions &options,
                                         QWidget *parent) {
    const QString kind = message.content ? message.content->kind() : QString();
    const MediaKind which = mediaKindOf(kind);
    const QSizeF size = attachmentSize(kind, ref, maxWidth);
    std::unique_ptr<QWidget> view;
    // Has no default, and the view is used unchecked right after: a new MediaKind needs its own
    // case here.
    switch (which) {
    case MediaKind::photo:
        view = std::make_unique<PhotoAttachment>(providers, message, ref, options.radius, parent);
        break;
    case MediaKind::video:
        view = std::make_unique<VideoAttachment>(providers, message, ref, options.radius, parent);
        break;
    case MediaKind::file:
        view = std::make_unique<FileAttachment>(providers, message, ref, mine, parent);
        break;
    case MediaKind::circle:
        // Gets two sides, the normal one and the one for playback with sound, the latter limited
        // by the room there is.
        view = std::make_unique<CircleAttachment>(providers, message, ref, size.width(),
                                                  widthWithin(maxWidth, CircleAttachment::kExpandedSide), parent);
        break;
    case MediaKind::voice:
        view = std::make_unique<VoiceAttachment>(providers, message, ref, mine, parent);
        break;
    }
    const QSize box = size.toSize();
    view->resize(box);
    // Past this point message.upload is dereferenced, so showsUploadBand may only be true where it
    // is set.
    if (!showsUploadBand(message)) {
        return view;
    }
    if (options.albumTile) {
        auto tile = std::make_unique<UploadingTile>(std::move(view), *message.upload, parent);
        tile->resize(box);
        return tile;
    }
    // Casting infinity or NaN to int is undefined, so they count as 0, as does a negative width;
    // 320.7 becomes 320.
    const int width = static_cast<int>(std::isfinite(maxWidth) ? std::max(0.0, maxWidth) : 0.0);
    return std::make_unique<UploadingColumn>(std::move(view), box, *message.upload, width, parent);
}

} // namespace tazu
