#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include "core/api/types/accountsecurityresults.h"
#include "core/containergeneratedinterface.h"
#include "core/utils/delegate.h"
#include "services/iclientservice.h"

// The application's entry to the encrypted container and to the password-protected export and
// import of the account's keys. Lives on the GUI thread and keeps no data: every request runs on
// the thread of the manager that Client hands out at the time of the call, and answers through
// the caller's delegate or this object's signals, on the GUI thread. Without a running core the
// requests go unanswered and the queries give fixed values.
class ContainerService : public IClientService {
    Q_OBJECT
public:
    using CreationResultDelegate = Delegate<CoreApi::ContainerCreationResult>;
    using CreationProgressDelegate = Delegate<int>;
    using OpenResultDelegate = Delegate<CoreApi::OpenContainerResult>;

    // Bits of getContainerState(); NoCore and NeedRecreate come alone.
    enum ContainerState : int {
        Exists = 1,
        Opened = 2,
        NoCore = 4,
        NeedRecreate = 8,
    };

    // Containers are made with 50 MiB.
    static constexpr qint64 kInitialContainerSize = 52428800;

    explicit ContainerService(QObject* parent = nullptr);
    ~ContainerService() override;

    // The configured password of containers the user did not protect with their own.
    static QString defaultPassword();

    int getContainerState() const;
    bool isContainerExists() const;
    // False when the container file is there but refuses writes (a read-only file or mount).
    bool isContainerWritable() const;
    bool isContainerOpened() const;
    bool canBeOpenedByPinCode() const;
    // -1 without a running core.
    qint64 getContainerSize() const;
    bool changePassword(const QString& current, const QString& newPassword);
    bool isContainerPasswordValid(const QString& password) const;

    // The delegate gets the password and the verdict.
    void checkPassword(const QString& password, Delegate<QString, bool> delegate);
    // The delegate gets true when the container was re-keyed.
    void changePassword(const QString& current, const QString& newPassword,
                        Delegate<bool> delegate);

    // The text of a failed key import; empty for success and unknown codes.
    static QString importErrorMessage(CoreApi::KeysImportResult result);
    // Writes an export of the keys to the file, on any thread. Replaces the file only with a
    // complete, non-empty export: on any failure an earlier file stays as it was and nothing new
    // is left behind.
    static bool writeKeysBackup(const QByteArray& bytes, const QString& fileName);

public slots:
    void start() override;
    // Cuts every connection of this service's signals.
    void stop() override;

    void createContainer(QString password, CreationResultDelegate resultDelegate,
                         CreationProgressDelegate progressDelegate);
    // The caller hears the result first; containerOpened() follows on Ok only.
    void openContainer(QString password, OpenResultDelegate delegate);
    void openContainerByPinCode(QString pincode, OpenResultDelegate delegate);
    // Writes the export to a local file, replacing it only once the new bytes are complete.
    void exportKeys(QUrl path, QString password);
    void importKeys(QByteArray data, QString password);

signals:
    void containerOpened();
    void keysExportError();
    void keysExportSuccess();
    void keysImportError(QString error);
    void keysImportSuccess();

private:
    void onOpened(const OpenResultDelegate& delegate, CoreApi::OpenContainerResult result);
    // Runs query on the container manager's thread and waits for it; false without a manager.
    template <typename Query>
    bool askContainer(Query query) const;
    // Queues work onto the container manager's thread; nothing without a manager.
    template <typename Work>
    void onContainerThread(Work work);
};
