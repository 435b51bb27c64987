/*
 * Carries stop signals out of the signal handler into Qt's event loop over a socket pair. The
 * handler writes the signal's number as one byte to one end; a notifier on the other end wakes
 * onReadable, which emits quitRequested. The pair is global because a handler gets no object, and
 * its first descriptor also tells whether a watcher exists.
 */
#include "quitsignalwatcher.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QLoggingCategory>
#include <QSocketNotifier>
#include <cerrno>
#include <cstring>

Q_LOGGING_CATEGORY(lcQuitSignals, "app.QuitSignalWatcher")

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
// [0] is written by the handler, [1] read on the watcher's thread.
int pipeEnds[2] = {-1, -1};

// Only what is safe in a signal handler: one write of the signal number.
void onSignal(int signalNumber) {
    // The handler can interrupt code between a failed call and its look at errno, so write must
    // not leave its own value there.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[0], &byte, 1);
    errno = saved;
}

}  // namespace

QuitSignalWatcher::QuitSignalWatcher(QObject* parent) : QObject(parent) {
    if (pipeEnds[0] >= 0) {
        qCWarning(lcQuitSignals) << "a second watcher watches nothing";
        return;
    }
    // Non-blocking at both ends: the handler can't hang on a full buffer, and the loop in
    // onReadable stops once the bytes are used up.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pipeEnds) != 0) {
        qCWarning(lcQuitSignals) << "no channel for the stop signals:" << strerror(errno);
        pipeEnds[0] = pipeEnds[1] = -1;
        return;
    }
    // Channel and notifier stand before the first handler is installed, so an early signal finds a
    // descriptor to write to.
    notifier_ = new QSocketNotifier(pipeEnds[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &QuitSignalWatcher::onReadable);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : kSignals) {
        // A signal ignored by whoever started the program (nohup) stays ignored.
        struct sigaction current {};
        if (::sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
            continue;
        }
        ::sigaction(signalNumber, &action, nullptr);
        watched_ |= 1u << signalNumber;
    }
}

QuitSignalWatcher::~QuitSignalWatcher() {
    if (!notifier_) {
        return;
    }
    // Handlers go first, then the notifier, then the descriptors. In another order a signal could
    // write to a closed descriptor, or the notifier watch one.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : kSignals) {
        if (watched_ & (1u << signalNumber)) {
            ::sigaction(signalNumber, &action, nullptr);
        }
    }
    delete notifier_;
    notifier_ = nullptr;
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    // Back at -1, the pair lets a later watcher start.
    pipeEnds[0] = pipeEnds[1] = -1;
}

void QuitSignalWatcher::onReadable() {
    unsigned char byte = 0;
    while (::read(pipeEnds[1], &byte, 1) == 1) {
        qCInfo(lcQuitSignals) << "signal" << int(byte) << "received: stopping";
        emit quitRequested(int(byte));
    }
}
