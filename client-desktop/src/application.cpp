/*
 * Connects the application to the desktop: a file-open event with a valid URL is passed on as a
 * signal and then still reaches QApplication, while the unread count is broadcast over D-Bus
 * without waiting for an answer.
 */
#include "application.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileOpenEvent>
#include <QGuiApplication>
#include <QVariantMap>

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::event(QEvent* e) {
    if (e->type() == QEvent::FileOpen) {
        const QUrl url = static_cast<QFileOpenEvent*>(e)->url();
        if (url.isValid()) {
            emit openUrlRequested(url.toString());
            e->accept();
        }
    }
    return QApplication::event(e);
}

void Application::setIconCounter(int count) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return;
    }
    QDBusMessage signal = QDBusMessage::createSignal(
        QStringLiteral("/"), QStringLiteral("com.canonical.Unity.LauncherEntry"),
        QStringLiteral("Update"));
    // The launcher interface expects a 64-bit count, hence the qint64. A count of 0 hides the
    // badge instead of showing a zero.
    const QVariantMap properties = {
        {QStringLiteral("count"), QVariant::fromValue(qint64(count))},
        {QStringLiteral("count-visible"), count != 0},
    };
    signal << QStringLiteral("application://%1.desktop").arg(QGuiApplication::desktopFileName())
           << properties;
    bus.send(signal);
}

QString Application::getOpenText() {
    return tr("Open");
}

QString Application::getQuitText() {
    return tr("Exit");
}
