#include "dev_server.h"
#include "quit_on_signal.h"
#include "util/error.h"

#include <QCoreApplication>

#include <cstdio>

// tazu-devserver: the stand-in Tazu server. Prints "listening HOST:PORT"
// (and "control HOST:PORT TOKEN" with --test-control) once it accepts
// connections. SIGTERM and SIGINT end it cleanly.
int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tazu-devserver"));
    try {
        const tazu::server::QuitOnSignal quitOnSignal;
        tazu::server::DevServer server(tazu::server::ServerOptions::parse(QCoreApplication::arguments()));
        server.start();
        std::printf("%s\n", qPrintable(server.listeningLine()));
        if (const QString control = server.controlLine(); !control.isEmpty()) {
            std::printf("%s\n", qPrintable(control));
        }
        std::fflush(stdout);
        return QCoreApplication::exec();
    } catch (const tazu::TazuError &error) {
        std::fprintf(stderr, "сервер: ошибка запуска: %s\n", error.what());
        return 1;
    }
}
