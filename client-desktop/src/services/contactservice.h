#pragma once

#include <functional>
#include <memory>

#include "services/icontactservice.h"

// The contact service over the core's contacts manager, taken from Client::self_ at each call:
// each operation runs on the manager's thread and answers through the caller's delegate. Without
// a running core a request is dropped (an avatar request answers empty bytes at once). Keeps the
// own contact id while the account state says the core knows it. Lives on the GUI thread.
class ContactService : public IContactService {
    Q_OBJECT
public:
    using ContactBoolDelegate = Delegate<bool>;

    explicit ContactService(QObject* parent = nullptr);
    ~ContactService() override;

    void requestContactList(Delegate<QList<qint64>> delegate) override;
    void requestBlockedContactList(Delegate<QList<qint64>> delegate) override;
    void requestContactDisplayName(qint64 id, Delegate<qint64, QString> delegate) override;
    void requestContactDisplayName(
        QSet<qint64> ids, Delegate<std::vector<std::pair<QString, qint64>>> delegate) override;
    void requestContactAvatar(qint64 id, QSize size,
                              Delegate<qint64, QByteArray> delegate) override;
    void requestContactSearch(QString credential) override;
    void requestAddFoundContact(qint64 id, Delegate<qint64, bool> delegate) override;
    void requestRemoveContact(qint64 id, Delegate<qint64, bool> delegate) override;
    void setContactBlocked(qint64 id, bool blocked, Delegate<qint64, bool> delegate) override;
    void getSupportContactId(Delegate<qint64, bool> delegate) override;
    qint64 selfContactId() const override { return selfContactId_; }
    void updateSelfContactProfile(IContactService::Profile profile,
                                  Delegate<bool> delegate) override;
    void requestUpdateContactNameStrings(qint64 id, QString name, QString company,
                                         Delegate<bool> delegate) override;
    void requestUpdateContactAvatar(qint64 id, QByteArray big, QByteArray small,
                                    Delegate<CoreApi::UpdateAvatarResult> delegate) override;
    void requestPublishMyContact() override;
    qint64 getSmallAvatarByteSizeLimit() const override;
    qint64 getBigAvatarByteSizeLimit() const override;
    QSize getBigAvatarSize() const override;
    QSize getSmallAvatarSize() const override;

    void setSelfContactId(qint64 id);
    // True reads the own id from the core; false forgets it.
    void setSelfContactIdAvailable(bool available);

public slots:
    void start() override;
    void stop() override;

private slots:
    void onUpdateSelfContactProfile_updateStringsResult(
        bool updateResult, ContactBoolDelegate updateSelfContactDelegate);
    void onPublishContactResult(CoreApi::PublishContactResult result);

private:
    using Manager = CoreApi::ContactsGeneratedInterface;

    std::shared_ptr<Manager> manager() const;
    // Runs call on the manager's thread; nothing without a manager. The manager is not held:
    // call gets null when it went away before the call ran.
    void onManagerThread(std::function<void(Manager*)> call);

    qint64 selfContactId_ = 0;
    bool selfContactIdAvailable_ = false;
    QSize smallAvatarSize_;  // read on the first avatar request
};
