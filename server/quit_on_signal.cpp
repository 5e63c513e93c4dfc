/*
 * Carries a signal out of its handler into the Qt event loop. The handler writes one byte to a
 * socket pair, a notifier on the other end sees it, and _signalled drains the pair and quits the
 * application. The pair is global because a signal handler gets no object pointer.
 */
#include "quit_on_signal.h"

#include "util/error.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <array>
#include <csignal>

#include <sys/socket.h>
#include <unistd.h>

namespace tazu::server {

namespace {

// The handler may only write: it wakes the event loop through this pair.
std::array<int, 2> wakePair{-1, -1};

void onSignal(int) {
    const char byte = 1;
    // The result may be ignored: if the buffer is full, unread bytes are already there to wake the
    // loop.
    [[maybe_unused]] const ssize_t written = ::write(wakePair[0], &byte, 1);
}

void handle(int signal) {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, nullptr);
}

} // namespace

QuitOnSignal::QuitOnSignal(QObject *parent) : QObject(parent) {
    // Non-blocking on both ends: the handler must not hang in write, and the draining read must
    // return once the pair is empty.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, wakePair.data()) != 0) {
        throw TazuError(QStringLiteral("не удалось подготовить остановку по сигналу"));
    }
    _notifier = new QSocketNotifier(wakePair[1], QSocketNotifier::Read, this);
    connect(_notifier, &QSocketNotifier::activated, this, &QuitOnSignal::_signalled);
    // Installed last, when the pair and its notifier are ready for the first byte.
    handle(SIGTERM);
    handle(SIGINT);
}

QuitOnSignal::~QuitOnSignal() {
    // Default handling comes back first, so no handler writes to a descriptor closed below.
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    delete _notifier;
    ::close(wakePair[0]);
    ::close(wakePair[1]);
    wakePair = {-1, -1};
}

void QuitOnSignal::_signalled() {
    std::array<char, 16> drained{};
    while (::read(wakePair[1], drained.data(), drained.size()) > 0) {
    }
    QCoreApplication::quit();
}

} // namespace tazu::server
