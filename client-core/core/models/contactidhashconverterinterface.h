#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <utility>

#include "core/components/corecomponent.h"
#include "core/utils/optional.h"

// The conversion between local contact ids and the credential hashes by which the servers know
// people; what the chats, messages and calls code holds instead of the whole contacts model.
// Lives on CoreExecutionThread; every operation is synchronous and runs there.
class ContactIdHashConverterInterface : public CoreComponent {
    Q_OBJECT
public:
    // An absent option matches any value of the flag.
    struct ContactByHashQuery {
        QByteArray hash;
        utility::optional<bool> hidden;
        utility::optional<bool> authorized;
        utility::optional<bool> needUpdate;
    };

    // The name of a contact known only by its hash, until its vCard arrives.
    static constexpr const char* kNotLoaded = "Not Loaded";

    explicit ContactIdHashConverterInterface(bool dropQueuedCalls)
        : CoreComponent(dropQueuedCalls) {}
    ~ContactIdHashConverterInterface() override = default;

    // The hash of the contact's first credential; empty when there is none.
    virtual QByteArray getHash(qint64 contactId) = 0;
    // Adds an unknown hash as a hidden contact and asks for its vCard; 0 when it cannot.
    virtual qint64 getId(const QByteArray& hash) = 0;
    // (0, empty) when no contact holds the hash.
    virtual std::pair<qint64, QString> getIdAndName(const QByteArray& hash) = 0;
    virtual bool isContactBlocked(const QByteArray& hash) = 0;
    // Never adds; the own contact passes whatever the options.
    virtual utility::optional<long long> getIdQuery(const ContactByHashQuery& query) = 0;
    virtual qint64 getMyId() = 0;
    virtual QByteArray getMyHash() = 0;
    virtual quint64 getMyDeviceHash() = 0;
    virtual void requestAddContactAndUpdate(const QByteArray& hash,
                                            std::function<void(utility::optional<long long>)> done,
                                            bool keepHidden) = 0;
    // The id of the contact holding the hash, else of a new hidden one with these texts; 0
    // when it cannot be added.
    virtual qint64 addHiddenContact(const QByteArray& hash, const QString& name,
                                    const QString& company) = 0;

public slots:
    // Service messages about people, called by the messages model.
    virtual void onProfileUpdated(const QByteArray& userHash) = 0;
    virtual void onProfileUpdatedV2(const QByteArray& userHash, const QByteArray& vCardData) = 0;
    virtual void onContactUpdatedOnOtherDevice() = 0;
    virtual void onUserJoinedMessenger(const QByteArray& joinedUserLoginHash,
                                       const QByteArray& joinedUserVCard) = 0;
    virtual void onContactListImported() = 0;
    // The packed vCards the server found for an address-book import; onSuccess runs once
    // they were applied.
    virtual void onImportContactsFromAddressbookData(qint64 sessionId,
                                                     const QList<QByteArray>& data,
                                                     std::function<void()> onSuccess) = 0;

signals:
    void callbackMyProfileUpdated();
};
