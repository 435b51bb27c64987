#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

// Lets the settings and logout screens manage the encrypted container: set, change or remove the
// user's container password, export and import the account's keys, delete all local data. The
// container counts as protected when it no longer opens with the default container password.
// Lives on the GUI thread; every presenter relays every key export and import result.
class ContainerPresenter : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasPassword READ hasPassword NOTIFY hasPasswordChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
public:
    explicit ContainerPresenter(QObject* parent = nullptr);
    ~ContainerPresenter() override;

    bool hasPassword() const { return hasPassword_; }
    bool ready() const { return ready_; }
    bool busy() const { return busy_; }

signals:
    void currentPasswordInvalid();
    void newPasswordInvalid();
    void passwordUnset();
    void passwordSet();
    void hasPasswordChanged();
    void readyChanged();
    void busyChanged();
    void keysExportError();
    void keysExportSuccess();
    void keysImportError(QString error);
    void keysImportSuccess();
    // A deletion this presenter asked for left data behind.
    void containerDeleteFailed();

public slots:
    void setPassword(const QString& newPassword);
    void unsetPassword(const QString& currentPassword);
    void changePassword(const QString& currentPassword, const QString& newPassword);
    void deleteContainer();
    void exportKeys(const QUrl& path, const QString& password);
    void importKeys(const QUrl& path, const QString& password);

private:
    void onDefaultPasswordChecked(const QString& password, bool valid);
    void onPasswordChanged(const QString& newPassword, bool changed);
    void setReady();
    void setBusy(bool busy);
    void setHasPassword(bool hasPassword);

    bool ready_ = false;
    bool busy_ = false;
    bool hasPassword_ = false;
    bool deleting_ = false;
};
