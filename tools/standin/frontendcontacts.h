#pragma once

// What the front-end stand-in keeps of the contact area: each account's own vCard and avatar,
// the vCards it saved for its contacts, its contact list with update times and its block list.
// Every function may be called from any thread.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace nuvaro {
namespace standin {

class StateFile;

struct ContactCard {
    QByteArray vCard;
    QByteArray avatar;
};

// One entry of a contact list as the server keeps it.
struct ContactEntry {
    QByteArray loginHash;
    qint64 updateTimestamp = 0;
    quint16 flags = 0;  // bit 0: removed
};

class ContactService {
public:
    static constexpr quint16 kRemoved = 0x0001;

    void setOwnCard(const QByteArray& owner, const ContactCard& card,
                    const QList<QByteArray>& contactsHashes);
    std::optional<ContactCard> ownCard(const QByteArray& owner) const;
    // The hashes the account sent with its last own vCard.
    QList<QByteArray> ownCardContacts(const QByteArray& owner) const;
    void saveContactCard(const QByteArray& owner, const QByteArray& contact,
                         const ContactCard& card);
    // What the account saved for the contact, or else the contact's own card.
    std::optional<ContactCard> contactCard(const QByteArray& owner,
                                           const QByteArray& contact) const;

    // Each change stamps the entry with a time later than every earlier one.
    void addContact(const QByteArray& owner, const QByteArray& contact);
    // False when the contact was not on the list.
    bool removeContact(const QByteArray& owner, const QByteArray& contact);
    // The entries changed after since (removed ones flagged), oldest change first.
    QList<ContactEntry> contactsSince(const QByteArray& owner, qint64 since) const;

    // False when nothing changed.
    bool block(const QByteArray& owner, const QByteArray& credentialHash);
    bool unblock(const QByteArray& owner, const QByteArray& credentialHash);
    QList<QByteArray> blocked(const QByteArray& owner) const;

    // What the service tells accounts through its message service: a published own card to
    // those it was published to, and the cards of the people an import found to the importer.
    struct PublishedCard {
        QByteArray publisher;
        quint64 deviceHash = 0;  // the device that published it
        QByteArray vCard;
        QList<QByteArray> recipients;
    };
    struct ImportedCards {
        QByteArray importer;
        qint64 sessionId = 0;
        QList<QByteArray> vCards;
    };
    // Called on the request's thread outside the state's lock; empty stops them, waiting for a
    // call under way.
    void setPublishedListener(std::function<void(const PublishedCard&)> listener);
    void setImportedListener(std::function<void(const ImportedCards&)> listener);
    void announcePublished(const PublishedCard& card);
    void announceImported(const ImportedCards& cards);

    // The cards, lists and block lists outlive the program: what was saved under the file's
    // name is read back now, and every change saves them before its call returns.
    bool attachState(std::shared_ptr<StateFile> file);
    void persist();

private:
    qint64 nextStamp();

    mutable std::mutex mutex_;
    qint64 lastStamp_ = 0;
    QMap<QByteArray, ContactCard> own_;
    QMap<QByteArray, QList<QByteArray>> ownContacts_;
    QMap<QPair<QByteArray, QByteArray>, ContactCard> saved_;
    QMap<QByteArray, QMap<QByteArray, ContactEntry>> lists_;
    QMap<QByteArray, QList<QByteArray>> blocked_;
    // Taken before mutex_, never while holding it.
    std::mutex persistMutex_;
    std::shared_ptr<StateFile> stateFile_;
    // Taken before mutex_, never while holding it.
    std::mutex announceMutex_;
    std::function<void(const PublishedCard&)> publishedListener_;
    std::function<void(const ImportedCards&)> importedListener_;
};

}  // namespace standin
}  // namespace nuvaro
