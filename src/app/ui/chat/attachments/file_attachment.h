#pragma once

#include "app/data/media_ref.h"
#include "app/p2p/received_files.h"

#include <QCoroTask>
#include <QWidget>

#include <optional>

namespace tazu {

class ProgressRing;
class Providers;
struct ChatMessage;

// A file in a message: the first tap saves it into the download folder,
// the next opens the saved copy (or the user's own original) with the
// desktop's application.
class FileAttachment final : public QWidget {
    Q_OBJECT

public:
    FileAttachment(Providers &providers, const ChatMessage &message, const MediaRef &ref, bool mine,
                   QWidget *parent = nullptr, UrlOpener opener = desktopUrlOpener());

    [[nodiscard]] bool busy() const { return _busy; }
    // The name as drawn.
    [[nodiscard]] QString name() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void _tapped();
    QCoro::Task<void> _tap();
    void _showRing();

    Providers &_providers;
    MediaRef _ref;
    bool _mine;
    std::optional<double> _uploading;
    UrlOpener _opener;
    bool _busy = false;
    ProgressRing *_ring = nullptr;
};

} // namespace tazu
