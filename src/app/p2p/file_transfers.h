#pragma once

#include <QCoroTask>
#include <QObject>

#include <optional>

namespace tazu {

class RtcEngine;
class TazuClient;

// The process-wide manager of direct transfers and media replicas. Made
// once at start-up and kept until the process ends.
class FileTransfers final : public QObject {
    Q_OBJECT

public:
    FileTransfers(TazuClient &client, RtcEngine &rtc);

    // Offers a file of this device in the chat; false when nothing was shared.
    QCoro::Task<bool> shareFile(qint64 chatId, std::optional<qint64> replyTo = std::nullopt);

signals:
    void changed();

private:
    TazuClient &_client;
    RtcEngine &_rtc;
};

} // namespace tazu
