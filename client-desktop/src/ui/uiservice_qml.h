#pragma once

#include <QQmlNetworkAccessManagerFactory>
#include <memory>

#include "navigation.h"
#include "platform/memorytrimmer.h"
#include "services/uiserviceinterface.h"

class ApplicationSettings;
class ClientFeatures;
class ClientProperties;
class Design;
class NotificationSystem;
class QQmlApplicationEngine;
class QQmlEngine;
class TrayPresenter;

// Hosts the Qt Quick user interface: translations, theme, controls style and fonts, the QML
// vocabulary, the engine and the root window, whose screen it switches through Navigation.
class UiService_QML : public UiServiceInterface {
    Q_OBJECT
public:
    // Gives every engine thread its own themed-icon manager.
    class NamFactory : public QQmlNetworkAccessManagerFactory {
    public:
        void setDesign(Design* design) { design_ = design; }
        QNetworkAccessManager* create(QObject* parent) override;

    private:
        Design* design_ = nullptr;
    };

    explicit UiService_QML(QObject* parent = nullptr);
    ~UiService_QML() override;

    // The Int64 conversions and the native types and singletons of the QML, once per process.
    // The singletons given as null stay null in QML.
    static void initTypes(Design* design, ClientFeatures* features, ClientProperties* properties,
                          ApplicationSettings* settings, TrayPresenter* trayPresenter = nullptr);
    // The application's catalogues for the system locale, or for en_US when it has none.
    static void initLocale();

    void createApplicationWindow() override;
    void activateApplicationWindow() override;
    void createGlobalMenu() override {}
    void showSplashWindow() override;
    void showOnboarding() override;
    void showRegistrationWindow() override;
    void showOpenContainerWindow() override;
    void showSessionDestroyedWindow() override;
    void showNeedRecreateContainerWindow() override;
    void showImportDataWindow() override;
    void showMainWindow() override;
    void showUpdateWindow() override;
    void showAlert(const QString& text, unsigned flags) override;
    void showMessageNotification(qint64 chatId, qint64 messageId, unsigned ttlMs) override;
    QUrl makeAvatarUrl(const QString& path, qint64 id) const override;
    QUrl makeMessageThumbnailUrl(qint64 messageId, bool synchronous) const override;
    ImageViewerProvider* imageViewerProvider() override;
    QWindow* applicationWindow() const override { return window_; }
    qint64 userLastActionTimestamp() const override { return lastUserAction_; }

    Navigation* navigation() { return &navigation_; }
    QQmlApplicationEngine* engine() const { return engine_; }
    Design* design() const { return design_; }
    // Made by start.
    TrayPresenter* trayPresenter() const { return trayPresenter_; }
    NotificationSystem* notificationSystem() const { return notificationSystem_.get(); }

public slots:
    void start() override;
    void stop() override;
    // To the tray's badge and the launcher's.
    void onTotalUnreadMessageCountChanged(int count);
    // A desktop popup for a new incoming message, unless the chat is muted and the message
    // does not mention the user, or the window is hidden in the tray and popups are off there.
    void onMessageAdded(qlonglong chatId, qlonglong messageId);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void initEngine(QQmlEngine* engine);
    void makeConnection();
    void userActed();

    QQmlApplicationEngine* engine_ = nullptr;
    std::unique_ptr<NamFactory> namFactory_;
    Navigation navigation_;
    Design* design_ = nullptr;
    TrayPresenter* trayPresenter_ = nullptr;
    std::shared_ptr<NotificationSystem> notificationSystem_;
    QWindow* window_ = nullptr;
    MemoryTrimmer trimmer_;
    qint64 lastUserAction_ = 0;
};
