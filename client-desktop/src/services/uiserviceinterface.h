#pragma once

#include <QString>
#include <QUrl>

#include "services/iclientservice.h"

class ImageViewerProvider;
class QWindow;

// What the application asks of its user interface: switching the root window's screen,
// bringing the window forward, alerts and the image URLs of the message entries; and what it
// learns from it: the user's activity and focus.
class UiServiceInterface : public IClientService {
    Q_OBJECT
public:
    using IClientService::IClientService;

    virtual void createApplicationWindow() = 0;
    virtual void activateApplicationWindow() = 0;
    virtual void createGlobalMenu() = 0;
    virtual void showSplashWindow() = 0;
    virtual void showOnboarding() = 0;
    virtual void showRegistrationWindow() = 0;
    virtual void showOpenContainerWindow() = 0;
    virtual void showSessionDestroyedWindow() = 0;
    virtual void showNeedRecreateContainerWindow() = 0;
    virtual void showImportDataWindow() = 0;
    virtual void showMainWindow() = 0;
    virtual void showUpdateWindow() = 0;
    virtual void showAlert(const QString& text, unsigned flags) = 0;
    virtual void showMessageNotification(qint64 chatId, qint64 messageId, unsigned ttlMs) = 0;
    virtual QUrl makeAvatarUrl(const QString& path, qint64 id) const = 0;
    virtual QUrl makeMessageThumbnailUrl(qint64 messageId, bool synchronous) const = 0;
    // The cache of full images the viewer shows; null without an engine.
    virtual ImageViewerProvider* imageViewerProvider() { return nullptr; }
    virtual QWindow* applicationWindow() const = 0;
    virtual qint64 userLastActionTimestamp() const = 0;

    // A root window exists and is the active one.
    bool hasFocus() const;

signals:
    void userFocusLost();
    void userLastActionTimeChanged(qlonglong timestamp);
    // An alert for the main window to show for ms milliseconds.
    void alertRequested(const QString& text, int ms);
};
