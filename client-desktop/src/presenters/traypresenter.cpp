/*
 * Drives the system tray icon: it paints the unread badge, swaps the menu and turns clicks into
 * signals. Setters store a value and signal a change, and the object's own slots, connected in
 * makeConnection, carry it to the icon. The window is asked to hide or return by minimizeToTray
 * and restoreFromTray; minimized() and restored() then record what happened, and inTray_ decides
 * what the next click means.
 */
#include "presenters/traypresenter.h"

#include <QIcon>
#include <QLoggingCategory>
#include <QMenu>
#include <QPixmap>
#include <QUrl>

#include "application.h"
#include "client.h"
#include "registry.h"
#include "repositories/chatrepository.h"
#include "services/applinkservice.h"
#include "services/uiserviceinterface.h"
#include "utils/trayiconpainter.h"

Q_LOGGING_CATEGORY(lcTrayPresenter, "app.trayPresenter")

TrayPresenter::TrayPresenter(QObject* parent)
    : QObject(parent), trayIcon_(new QSystemTrayIcon(this)) {
    // Needs trayIcon_, which the initializer list has already created, to hand it the menu.
    setMenu(false);
    makeConnection();
}

TrayPresenter::~TrayPresenter() {
    if (menu_) {
        // The menu has no parent and the tray icon does not own it, so it is released here. The
        // deferred delete lets a menu action that is still being handled finish first.
        menu_->deleteLater();
    }
    // Also a child of this object; deleting it here takes it off the child list, so it is not
    // deleted twice.
    delete trayIcon_;
}

void TrayPresenter::makeConnection() {
    CoreService* coreService = Client::self_ ? Client::self_->coreService().get() : nullptr;
    if (!coreService) {
        qCCritical(lcTrayPresenter) << "makeConnection"
                                    << "Core service is not available!";
        return;
    }
    connect(coreService, &CoreService::coreStarted, this, &TrayPresenter::onCoreStarted);
    connect(this, &TrayPresenter::iconPathChanged, this, &TrayPresenter::onIconPathChanged);
    connect(this, &TrayPresenter::toolTipChanged, this, &TrayPresenter::onToolTipChanged);
    // Both the menu entry and a click on the icon emit this signal, so the count is asked for
    // again either way.
    connect(this, &TrayPresenter::restoreFromTray, this, &TrayPresenter::onRestoredFromTray);
    connect(trayIcon_, &QSystemTrayIcon::activated, this, &TrayPresenter::onIconActivated);
}

void TrayPresenter::setIconPath(const QString& iconPath) {
    if (iconPath_ == iconPath) {
        return;
    }
    iconPath_ = iconPath;
    emit iconPathChanged();
}

void TrayPresenter::setToolTip(const QString& toolTip) {
    if (toolTip_ == toolTip) {
        return;
    }
    toolTip_ = toolTip;
    emit toolTipChanged();
}

void TrayPresenter::setInTray(bool inTray) {
    if (inTray_ == inTray) {
        return;
    }
    inTray_ = inTray;
    emit inTrayChanged();
}

void TrayPresenter::show() {
    trayIcon_->show();
}

void TrayPresenter::minimized() {
    // Only records the new state and emits no request to minimize, so a window that answers the
    // request by calling this starts no loop.
    setMenu(true);
    setInTray(true);
}

void TrayPresenter::restored() {
    setMenu(false);
    setInTray(false);
}

void TrayPresenter::onTotalUnreadMessageCountChanged(int count) {
    setTrayIconCounter(count);
}

void TrayPresenter::onIconPathChanged() {
    // Shows the plain picture at once; the badge follows when the count arrives.
    setTrayIconCounter(0);
    // The window sets the icon when the tray is turned on, any time: the unread messages there
    // are by then would change no total, so the badge would stay away.
    requestTotalUnreadMessageCount("onIconPathChanged");
}

void TrayPresenter::onToolTipChanged() {
    trayIcon_->setToolTip(toolTip_);
}

void TrayPresenter::onCoreStarted() {
    requestTotalUnreadMessageCount("onCoreStarted");
}

void TrayPresenter::onRestoredFromTray() {
    requestTotalUnreadMessageCount("onRestoredFromTray");
}

// The answer comes back through the UI service, which forwards every new total here.
void TrayPresenter::requestTotalUnreadMessageCount(const char* operation) {
    auto* chats = Registry::objectAs<ChatRepository>();
    if (!chats) {
        qCCritical(lcTrayPresenter) << operation << "Chat repository is not available!";
        return;
    }
    chats->requestTotalUnreadMessageCount();
}

void TrayPresenter::onIconActivated(QSystemTrayIcon::ActivationReason reason) {
    // The context request opens the menu by itself; double and middle clicks mean nothing.
    if (reason != QSystemTrayIcon::Trigger) {
        return;
    }
    // A click has three meanings: in the tray it asks for the window back, with the application in
    // focus it asks to minimize, and otherwise it brings the window to the front.
    if (inTray_) {
        emit restoreFromTray();
        return;
    }
    UiServiceInterface* ui = Client::self_ ? Client::self_->uiService() : nullptr;
    if (!ui) {
        return;
    }
    if (ui->hasFocus()) {
        emit minimizeToTray();
        return;
    }
    // Client::self_ needs no second check, since ui was obtained through it.
    AppLinkService* links = Client::self_->appLinkService();
    if (links) {
        emit links->resetMainView();
        ui->activateApplicationWindow();
    }
}

void TrayPresenter::setMenu(bool inTray) {
    if (menu_) {
        // One menu object is reused. clear() deletes the actions the menu owns and their
        // connections with them, so repeated calls do not make an entry fire twice.
        menu_->clear();
    } else {
        menu_ = new QMenu();
    }
    if (inTray) {
        connect(menu_->addAction(Application::getOpenText()), &QAction::triggered, this,
                &TrayPresenter::restoreFromTray);
    } else {
        connect(menu_->addAction(tr("Minimize to tray")), &QAction::triggered, this,
                &TrayPresenter::minimizeToTray);
    }
    connect(menu_->addAction(Application::getQuitText()), &QAction::triggered, this,
            &TrayPresenter::quitRequested);
    trayIcon_->setContextMenu(menu_);
}

void TrayPresenter::setTrayIconCounter(int count) {
    // An "icon:" URL names a picture of the resources by its path.
    const QString path = QLatin1Char(':') + QUrl(iconPath_).path(QUrl::FullyDecoded);
    // Loaded anew for every count, so a badge is not painted over an earlier one.
    QPixmap pixmap(path);
    {
        // The inner scope destroys the painter before the pixmap is turned into an icon.
        TrayIconPainter painter(&pixmap);
        painter.setNotificationCount(count);
    }
    trayIcon_->setIcon(QIcon(pixmap));
}
