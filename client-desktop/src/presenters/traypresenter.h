#pragma once

#include <QObject>
#include <QString>
#include <QSystemTrayIcon>

class QMenu;

// The application's tray icon: its picture with the unread badge, its tooltip, its menu and
// what a click on it means. It never hides or shows the window itself: the window and the UI
// service act on its signals. One per process, owned by the UI service; GUI thread only.
class TrayPresenter : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString iconPath READ iconPath WRITE setIconPath NOTIFY iconPathChanged)
    Q_PROPERTY(QString toolTip READ toolTip WRITE setToolTip NOTIFY toolTipChanged)
    Q_PROPERTY(bool inTray READ inTray WRITE setInTray NOTIFY inTrayChanged)
public:
    explicit TrayPresenter(QObject* parent = nullptr);
    ~TrayPresenter() override;

    QString iconPath() const { return iconPath_; }
    void setIconPath(const QString& iconPath);
    QString toolTip() const { return toolTip_; }
    void setToolTip(const QString& toolTip);
    bool inTray() const { return inTray_; }
    void setInTray(bool inTray);

signals:
    void iconPathChanged();
    void toolTipChanged();
    void minimizeToTray();
    void restoreFromTray();
    void inTrayChanged();
    void quitRequested();

public slots:
    void show();
    void minimized();
    void restored();
    void onTotalUnreadMessageCountChanged(int count);

private slots:
    void onIconPathChanged();
    void onToolTipChanged();
    void onCoreStarted();
    void onRestoredFromTray();
    void onIconActivated(QSystemTrayIcon::ActivationReason reason);

private:
    void makeConnection();
    void setMenu(bool inTray);
    void setTrayIconCounter(int count);
    void requestTotalUnreadMessageCount(const char* operation);

    QSystemTrayIcon* trayIcon_ = nullptr;
    QMenu* menu_ = nullptr;
    bool inTray_ = false;
    QString iconPath_;
    QString toolTip_;
};
