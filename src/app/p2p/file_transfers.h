#pragma once

#include <QObject>

namespace tazu {

class RtcEngine;
class TazuClient;

// The process-wide manager of direct transfers and media replicas. Made
// once at start-up and kept until the process ends.
class FileTransfers final : public QObject {
    Q_OBJECT

public:
    FileTransfers(TazuClient &client, RtcEngine &rtc);

signals:
    void changed();

private:
    TazuClient &_client;
    RtcEngine &_rtc;
};

} // namespace tazu
