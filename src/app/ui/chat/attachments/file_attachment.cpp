/*
 * Shows a file as a card whose badge holds either an icon or a progress ring. A tap runs one
 * coroutine that opens the saved copy if there is one and otherwise saves the file. _busy spans
 * that whole run, and _showRing has to follow each change of it, since the ring's presence also
 * decides what paintEvent draws.
 */
#include "app/ui/chat/attachments/file_attachment.h"

#include "app/data/chat_message.h"
#include "app/data/media_format.h"
#include "app/media/downloads.h"
#include "app/media/media_service.h"
#include "app/state/tazu_client.h"
#include "app/ui/chat/attachments/attachment_pieces.h"
#include "app/ui/kit/glyphs.h"
#include "app/ui/kit/snack_bar_host.h"
#include "app/ui/kit/theme_manager.h"
#include "app/ui/nav/providers.h"
#include "app/ui/widgets/bubble/file_card.h"
#include "util/detached.h"

#include <QPainter>
#include <QPointer>

namespace tazu {

namespace {

// For drawing only; a nameless file is saved under kSaveName instead.
const QString kFileNoName = QStringLiteral("Файл");
const QString kSaveName = QStringLiteral("файл");
const QString kSaved = QStringLiteral("Сохранено. Нажми на файл, чтобы открыть");
const QString kFailed = QStringLiteral("Не удалось скачать: ");
// The ring inside the badge, clear of its edge.
constexpr int kRingInset = 6;

} // namespace

FileAttachment::FileAttachment(Providers &providers, const ChatMessage &message, const MediaRef &ref, bool mine,
                               QWidget *parent, UrlOpener opener)
    : QWidget(parent), _providers(providers), _ref(ref), _mine(mine), _uploading(message.progress),
      _opener(std::move(opener)) {
    setAccessibleName(name());
    new TapCatcher(*this, [this] { _tapped(); });
    _showRing();
}

QString FileAttachment::name() const {
    return _ref.name.isEmpty() ? kFileNoName : _ref.name;
}

// Builds the ring anew each time, because its source may differ: an upload brings its own
// progress, a download is bound to the media service by the file's id.
void FileAttachment::_showRing() {
    delete _ring;
    _ring = nullptr;
    if (!_uploading && !_busy) {
        update();
        return;
    }
    const int side = static_cast<int>(FileCard::kBadge) - 2 * kRingInset;
    _ring = new ProgressRing(side, _uploading, std::nullopt, this);
    _ring->setShaded(false);
    if (!_uploading) {
        _ring->bind(_providers.client().media().progressOf(_ref.id));
    }
    _ring->move(kRingInset, (height() - static_cast<int>(FileCard::kBadge)) / 2 + kRingInset);
    _ring->show();
    update();
}

void FileAttachment::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    Icon icon;
    if (!_ring) {
        // Asked at each paint, so the arrow turns into a document once _showRing repaints after a
        // save.
        const bool saved = !_ref.id.isEmpty() && _providers.client().media().downloads()->known(_ref.id);
        icon = saved ? Glyphs::document() : Glyphs::arrowDown();
    }
    FileCard::paint(painter, rect(), icon, name(), formatBytes(_ref.size), _mine, ThemeManager::of(this));
}

// Without an id there is nothing to look up or fetch, and a tap during a running one is dropped.
void FileAttachment::_tapped() {
    if (!_ref.id.isEmpty() && !_busy) {
        startDetached(_tap(), QStringLiteral("файл"));
    }
}

QCoro::Task<void> FileAttachment::_tap() {
    _busy = true;
    _showRing();
    QPointer<FileAttachment> self(this);
    // All that is used after the first co_await is taken into locals, as the widget may be deleted
    // meanwhile. The save still finishes then; only the message and the ring are skipped.
    MediaService &media = _providers.client().media();
    const std::shared_ptr<Downloads> downloads = media.downloads();
    const MediaRef ref = _ref;
    const UrlOpener opener = _opener;
    std::optional<QString> message;
    try {
        if (const std::optional<QString> saved = co_await downloads->existing(ref.id)) {
            co_await openReceived(*saved, ref.mime, opener);
        } else {
            Downloads::Producer fetch = [&media, ref]() { return media.fetch(ref); };
            const QString name = ref.name.isEmpty() ? kSaveName : ref.name;
            (void)co_await downloads->save(ref.id, name, fetch);
            // Saving does not open the file; the message asks for a second tap, which finds the
            // copy.
            message = kSaved;
        }
    } catch (const std::exception &error) {
        message = kFailed + QString::fromUtf8(error.what());
    }
    if (!self) {
        co_return;
    }
    // Cleared first, or _showRing would build another ring.
    _busy = false;
    _showRing();
    if (message) {
        SnackBarHost::of(*this).show(*message);
    }
}

} // namespace tazu
