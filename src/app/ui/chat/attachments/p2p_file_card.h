#pragma once

#include "app/data/chat_message.h"
#include "app/data/p2p_file_info.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <chrono>

namespace tazu {

class FileTransfers;
class Providers;

// The body of a file offered directly from a device: the file's header and,
// below it, either the sharing device's view or the download view with
// every action of a direct transfer. It keeps no state of its own and is
// built again whenever the transfers or the keys change.
class P2pFileCard final : public QWidget {
    Q_OBJECT

public:
    P2pFileCard(Providers &providers, const ChatMessage &message, const P2pFileInfo &file, bool outgoing,
                QWidget *parent = nullptr);

    // The remaining time as the card words it.
    [[nodiscard]] static QString eta(std::chrono::seconds left);

    // The text lines of the view now shown, top to bottom.
    [[nodiscard]] QStringList lines() const;
    // Whether the sharing device's view is shown (else the download view).
    [[nodiscard]] bool sharingView() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void _rebuild();
    void _placeBody();
    [[nodiscard]] bool _own() const;
    [[nodiscard]] bool _here() const;

    static QCoro::Task<void> _start(QPointer<P2pFileCard> card, FileTransfers *transfers, ChatMessage message);
    static QCoro::Task<void> _reveal(QPointer<P2pFileCard> card, QString path);
    void _snack(const QString &text);

    Providers &_providers;
    ChatMessage _message;
    P2pFileInfo _file;
    bool _outgoing;
    QWidget *_body = nullptr;
};

} // namespace tazu
