#pragma once

#include "app/ui/chat/composer/file_intake.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

namespace tazu {

// The drop target around a page: while enabled, local files dragged over it
// are reported by hover, and on drop read off the event loop and handed over
// as one list. A folder, or anything that is not a readable regular file,
// fails the whole drop with a message on the page.
class NativeFileDrop final : public QObject {
    Q_OBJECT

public:
    using OnFiles = std::function<void(QList<IncomingFile>)>;
    using OnHover = std::function<void(bool)>;

    NativeFileDrop(QWidget &page, OnFiles onFiles, OnHover onHover);

    void setEnabled(bool on);
    [[nodiscard]] bool enabled() const { return _enabled; }
    // A new receiver: files still being read for the old one go nowhere.
    void setOnFiles(OnFiles onFiles);
    // Dropped files are being read.
    [[nodiscard]] bool busy() const { return _busy; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _drop(const QStringList &paths);
    static QCoro::Task<void> _read(QPointer<NativeFileDrop> self, QStringList paths, quint64 token);

    QWidget &_page;
    OnFiles _onFiles;
    OnHover _onHover;
    quint64 _token = 0;
    bool _enabled = false;
    bool _busy = false;
};

} // namespace tazu
