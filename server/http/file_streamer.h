#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QFile;
class QTcpSocket;

namespace tazu::server {

// Streams a file into a socket a slice at a time, waiting while the
// socket's outgoing data is still large, so that a large download never
// sits in memory. Lives as long as the socket or until the file is sent.
class FileStreamer final : public QObject {
    Q_OBJECT

public:
    // `done` runs once every byte is handed to the socket, unless `context`
    // is gone by then.
    static void start(QTcpSocket *socket, std::shared_ptr<QFile> file, qint64 size, QObject *context,
                      std::function<void()> done);

private:
    FileStreamer(QTcpSocket *socket, std::shared_ptr<QFile> file, qint64 size, QObject *context,
               std::function<void()> done);
    void _pump();
    [[nodiscard]] qint64 _backlog() const;

    QTcpSocket *_socket;
    std::shared_ptr<QFile> _file;
    qint64 _left;
    QPointer<QObject> _context;
    std::function<void()> _done;
    bool _scheduled = false;
};

} // namespace tazu::server
