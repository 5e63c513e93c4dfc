/*
 * Takes local files dropped on a page and hands them, once read, to the page's callback. An event
 * filter on the page answers the drag events and reports hovering; a drop goes through _drop to
 * the coroutine _read, which waits for the contents. _busy allows one read at a time, and _token
 * ties a read to the callback that was set when it began.
 */
#include "app/ui/chat/page/native_file_drop.h"

#include "app/ui/kit/snack_bar_host.h"
#include "util/detached.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include <algorithm>

namespace tazu {

namespace {

const QString kDropFailed = QStringLiteral("Не удалось прочитать файлы. Папки целиком пока не поддерживаются.");

// The local paths a drag carries; empty unless it carries only local files.
QStringList localPaths(const QMimeData *data) {
    if (!data || !data->hasUrls()) {
        return {};
    }
    QStringList paths;
    for (const QUrl &url : data->urls()) {
        // Two local files and one web link therefore give an empty list, not two paths.
        if (!url.isLocalFile()) {
            return {};
        }
        paths.append(url.toLocalFile());
    }
    return paths;
}

} // namespace

// The page is both parent and watched object, so the filter is destroyed along with it and the
// reference stays valid.
NativeFileDrop::NativeFileDrop(QWidget &page, OnFiles onFiles, OnHover onHover)
    : QObject(&page), _page(page), _onFiles(std::move(onFiles)), _onHover(std::move(onHover)) {
    page.installEventFilter(this);
}

void NativeFileDrop::setEnabled(bool on) {
    _enabled = on;
    _page.setAcceptDrops(on);
}

void NativeFileDrop::setOnFiles(OnFiles onFiles) {
    _onFiles = std::move(onFiles);
    // A read still under way carries the old token, so its files are not given to the new
    // callback.
    ++_token;
}

bool NativeFileDrop::eventFilter(QObject *watched, QEvent *event) {
    if (watched != &_page) {
        return false;
    }
    switch (event->type()) {
    case QEvent::DragEnter: {
        auto *drag = static_cast<QDragEnterEvent *>(event);
        if (!_enabled || localPaths(drag->mimeData()).isEmpty()) {
            // Ignoring refuses the drag, and returning true keeps the event from the page's own
            // handlers.
            drag->ignore();
            return true;
        }
        drag->acceptProposedAction();
        _onHover(true);
        return true;
    }
    case QEvent::DragMove:
        // Nothing is checked again here, as Qt sends moves only after the enter event was
        // accepted.
        static_cast<QDragMoveEvent *>(event)->acceptProposedAction();
        return true;
    case QEvent::DragLeave:
        _onHover(false);
        return true;
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        // Qt sends no leave event after a drop, so the hover has to end here.
        _onHover(false);
        const QStringList paths = localPaths(drop->mimeData());
        if (paths.isEmpty()) {
            drop->ignore();
            return true;
        }
        drop->acceptProposedAction();
        _drop(paths);
        return true;
    }
    default:
        return false;
    }
}

void NativeFileDrop::_drop(const QStringList &paths) {
    // A drop made while another is being read is discarded, not queued.
    if (_busy || !_enabled) {
        return;
    }
    _busy = true;
    startDetached(_read(QPointer<NativeFileDrop>(this), paths, _token), QStringLiteral("Перетаскивание файлов"));
}

QCoro::Task<void> NativeFileDrop::_read(QPointer<NativeFileDrop> self, QStringList paths, quint64 token) {
    const QList<std::optional<IncomingFile>> read = co_await readIncoming(paths);
    if (!self) {
        co_return;
    }
    // Cleared before the checks below, so that whichever way they end, the next drop can start.
    self->_busy = false;
    // One folder or unreadable file fails the whole drop.
    if (std::ranges::any_of(read, [](const std::optional<IncomingFile> &file) { return !file; })) {
        SnackBarHost::of(self->_page).show(kDropFailed);
        co_return;
    }
    // Dropping may have been turned off, or the callback replaced, during the read: started with
    // token 3 and now at 4, the files are discarded silently.
    if (!self->_enabled || self->_token != token) {
        co_return;
    }
    QList<IncomingFile> files;
    for (const std::optional<IncomingFile> &file : read) {
        files.append(*file);
    }
    self->_onFiles(std::move(files));
}

} // namespace tazu
