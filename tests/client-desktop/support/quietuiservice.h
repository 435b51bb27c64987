/*
 * Gives each overridden call an empty body or an empty value, so that code needing a user
 * interface can run in a test without a window being made.
 */
#pragma once

// A user interface that shows nothing: a test overrides only what it watches.

#include "services/uiserviceinterface.h"

// The inherited constructors let a test's subclass be built with the arguments the interface
// itself takes.
class QuietUiService : public UiServiceInterface {
public:
    using UiServiceInterface::UiServiceInterface;

    void createApplicationWindow() override {}
    void activateApplicationWindow() override {}
    void createGlobalMenu() override {}
    void showSplashWindow() override {}
    void showOnboarding() override {}
    void showRegistrationWindow() override {}
    void showOpenContainerWindow() override {}
    void showSessionDestroyedWindow() override {}
    void showNeedRecreateContainerWindow() override {}
    void showImportDataWindow() override {}
    void showMainWindow() override {}
    void showUpdateWindow() override {}
    void showAlert(const QString&, unsigned) override {}
    void showMessageNotification(qint64, qint64, unsigned) override {}
    QUrl makeAvatarUrl(const QString&, qint64) const override { return {}; }
    QUrl makeMessageThumbnailUrl(qint64, bool) const override { return {}; }
    // Code under test that asks for the window gets null, so a test whose path uses the window has
    // to override this.
    QWindow* applicationWindow() const override { return nullptr; }
    qint64 userLastActionTimestamp() const override { return 0; }
};
