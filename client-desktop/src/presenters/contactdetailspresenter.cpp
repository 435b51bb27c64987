/*
 * Presents one contact to the user interface as properties with change signals, and carries out
 * actions on it through the contact and chat services. Choosing an id fetches the contact entity
 * from the repository, and later repository signals refresh or replace it; both paths end in the
 * same burst of change signals. Actions don't alter the entity here: they send a request, and the
 * answer comes back through a delegate as a result signal. A small record shared with the avatar
 * upload lets a publish request wait for a picture that is still being prepared. The list class at
 * the end owns presenters, finds them by contact id and exposes them to QML.
 */
#include "presenters/contactdetailspresenter.h"

#include <QFile>
#include <QLoggingCategory>
#include <QMetaEnum>
#include <QPointer>

#include "client.h"
#include "registry.h"
#include "repositories/contactrepository.h"
#include "services/ichatservice.h"
#include "services/icontactservice.h"
#include "utils/imageutils.h"

// Only warnings and worse are logged unless the logging rules say otherwise.
Q_LOGGING_CATEGORY(lcContactDetailsPresenter, "app.contactDetailsPresenter", QtWarningMsg)

namespace {

// Fetched anew for each use, callbacks included, because the client and its services may be gone
// by the time an answer arrives. The result can be null and has to be tested.
IContactService* contactService() {
    return Client::self_ ? Client::self_->contactService() : nullptr;
}

IChatService* chatService() {
    return Client::self_ ? Client::self_->chatService() : nullptr;
}

ContactRepository* repository() {
    return Registry::objectAs<ContactRepository>();
}

const char* const kNoRepository = "Unable to access contacts repository";

// The switch has no default, so a compiler can warn when the enum gains a value. A number outside
// the enum ends at the last return.
const char* avatarResultName(CoreApi::UpdateAvatarResult result) {
    switch (result) {
        case CoreApi::UpdateAvatarResult::Success:
            return "Success";
        case CoreApi::UpdateAvatarResult::AvatarOversize:
            return "AvatarOversize";
        case CoreApi::UpdateAvatarResult::IdNotFound:
            return "IdNotFound";
        case CoreApi::UpdateAvatarResult::UnknownError:
            return "UnknownError";
    }
    return "Unknown";
}

}  // namespace

// Without a repository the constructor stops before any connection is made, so such a presenter
// never follows its contact. Without a contact service the contact is still followed, but the own
// id and the publish results are not.
ContactDetailsPresenter::ContactDetailsPresenter(QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("ContactDetailsPresenter"));
    ContactRepository* contacts = repository();
    if (!contacts) {
        qCCritical(lcContactDetailsPresenter)
            << "ContactDetailsPresenter::ContactDetailsPresenter(QObject*)" << kNoRepository;
        return;
    }
    // Change, addition and removal share one slot, since it rereads the whole entity whatever the
    // cause.
    connect(contacts, &ContactRepository::contactDataChanged, this,
            &ContactDetailsPresenter::onContactChanged);
    connect(contacts, &ContactRepository::contactAdded, this,
            &ContactDetailsPresenter::onContactChanged);
    connect(contacts, &ContactRepository::contactRemoved, this,
            &ContactDetailsPresenter::onContactChanged);
    IContactService* service = contactService();
    if (!service) return;
    connect(service, &IContactService::selfContactIdChanged, this,
            &ContactDetailsPresenter::setSelfContactId);
    // The signal tells only of later changes, so the current id is read once here.
    setSelfContactId(service->selfContactId());
    // Every presenter answers every publish result, whoever asked for it.
    connect(service, &IContactService::callbackPublishContactResult, this,
            [this](CoreApi::PublishContactResult result) {
                switch (int(result)) {
                    case 0:
                        emit contactPublished(true);
                        break;
                    case 2:
                    case 3:
                        emit contactPublished(false);
                        break;
                    default:
                        break;
                }
            });
}

ContactDetailsPresenter::~ContactDetailsPresenter() = default;

// No contact counts as not blocked, and likewise below as not in the contact list.
bool ContactDetailsPresenter::contactIsBlocked() const {
    return contact_ && contact_->getBlockedFlag();
}

bool ContactDetailsPresenter::inContactListFlag() const {
    return contact_ && contact_->getInContactListFlag();
}

QUrl ContactDetailsPresenter::avatarUrl() const {
    return contact_ ? contact_->getAvatarUrl() : QUrl();
}

QString ContactDetailsPresenter::displayName() const {
    return contact_ ? contact_->getDisplayName() : QString();
}

// The wording for the own contact is left to the repository. Without a contact or a repository the
// result is empty.
QString ContactDetailsPresenter::youOrDisplayName() const {
    if (!contact_) return {};
    ContactRepository* contacts = repository();
    if (!contacts) {
        qCCritical(lcContactDetailsPresenter)
            << "QString ContactDetailsPresenter::youOrDisplayName() const" << kNoRepository;
        return {};
    }
    return contacts->getContactDisplayNameOrYou(contactId_);
}

// The phone number is filled in only when the contact is the user's own. For others the key is
// still there with an empty string, so a reader doesn't have to test for it. Without a contact the
// map itself is empty.
QVariantMap ContactDetailsPresenter::detailsInfo() const {
    if (!contact_) return {};
    const bool own = selfContactId_ == contactId_;
    return {
        {QStringLiteral("companyName"), contact_->getCompanyName()},
        {QStringLiteral("credential"), contact_->getAnyCredential()},
        {QStringLiteral("phoneNumber"), own ? contact_->phoneNumber() : QString()},
        {QStringLiteral("email"), contact_->email()},
        {QStringLiteral("username"), contact_->username()},
    };
}

// The first that isn't empty wins, in the order phone number, username, email. A contact with no
// phone, the username ann and an email address gives ann.
QString ContactDetailsPresenter::credential() const {
    if (!contact_) return {};
    if (!contact_->phoneNumber().isEmpty()) return contact_->phoneNumber();
    if (!contact_->username().isEmpty()) return contact_->username();
    return contact_->email();
}

QString ContactDetailsPresenter::phone() const {
    return contact_ ? contact_->phoneNumber() : QString();
}

// Everything read from the entity is announced at once, changed or not, because no record of the
// old values is kept to compare with. A new property that reads the entity needs its signal here.
// The id and the ready flag have their own signals.
void ContactDetailsPresenter::emitChangeBurst() {
    emit contactIsBlockedChanged();
    emit inContactListFlagChanged();
    emit avatarUrlChanged();
    emit displayNameChanged();
    emit detailsInfoChanged();
    emit phoneChanged();
    emit credentialChanged();
}

// The same id again does nothing, not even a reload. Id 0 or a missing repository drops the
// entity, and the getters then return their empty values. The entity is in place before the first
// signal, so slots never read the previous contact under the new id.
void ContactDetailsPresenter::setContactId(Int64 contactId) {
    const qint64 id = contactId;
    if (id == contactId_) return;
    contactId_ = id;
    ContactRepository* contacts = repository();
    if (!contacts) {
        qCCritical(lcContactDetailsPresenter)
            << "void ContactDetailsPresenter::setContactId(Int64)" << kNoRepository;
    } else if (id != 0) {
        contact_ = contacts->getContactById(id);
        // The repository has to return an entity here even for a contact it hasn't loaded, as the
        // pointer is used without a test.
        if (contact_->isLoaded()) {
            emit contactIdChanged(contactId);
            setReady(true);
        } else {
            // Ready goes down before the new id is announced, so a slot on the id doesn't take the
            // ready flag of the previous contact for this one. In the loaded case above the id
            // comes first and ready follows.
            setReady(false);
            emit contactIdChanged(contactId);
            // Data that arrives later comes in through onContactChanged, which then raises the
            // ready flag.
            contacts->load(contact_);
        }
        emitChangeBurst();
        return;
    }
    contact_.reset();
    setReady(false);
    emit contactIdChanged(contactId);
    emitChangeBurst();
}

void ContactDetailsPresenter::onContactChanged(QSharedPointer<Contact> contact) {
    // The test for 0 matters when no contact is chosen: contactId_ can then be 0 too, and an
    // entity without an id would pass for ours.
    if (!contact || contact->getId() == 0 || contact->getId() != contactId_) return;
    // The repository's cache may have let ours go and announce a newer entity of the contact.
    if (contact != contact_) {
        contact_ = contact;
        ContactRepository* contacts = repository();
        // A replacement may be known only by its id so far, so it is loaded in turn and the slot
        // runs again when its data is announced.
        if (contacts && contact_->isGhost()) contacts->load(contact_);
    }
    emitChangeBurst();
    setReady(contact->isLoaded());
}

void ContactDetailsPresenter::setSelfContactId(qlonglong selfId) {
    if (selfId == selfContactId_) return;
    selfContactId_ = selfId;
    emit selfContactIdChanged(Int64(selfId));
}

void ContactDetailsPresenter::setReady(bool ready) {
    if (ready == ready_) return;
    ready_ = ready;
    emit readyChanged();
}

// Fails at once when the contact is already in the list or there is no service. Otherwise the
// signal waits for the service's answer, so a caller can get the result during the call or after
// it.
void ContactDetailsPresenter::addContact() {
    IContactService* service = contactService();
    if (inContactListFlag() || !service) {
        emit contactAddedResult(false);
        return;
    }
    service->requestAddFoundContact(contactId_,
                                    Delegate<qint64, bool>(this, [this](qint64, bool succeeded) {
                                        emit contactAddedResult(succeeded);
                                    }));
}

// The mirror image of addContact: a contact that isn't in the list, or no chosen contact at all,
// is reported as a failure without a request.
void ContactDetailsPresenter::removeContact() {
    IContactService* service = contactService();
    if (!inContactListFlag() || !service) {
        emit contactRemovedResult(false);
        return;
    }
    service->requestRemoveContact(contactId_,
                                  Delegate<qint64, bool>(this, [this](qint64, bool succeeded) {
                                      emit contactRemovedResult(succeeded);
                                  }));
}

// Has no result signal of its own; the outcome comes through contactRemovedResult.
void ContactDetailsPresenter::deleteContact() {
    removeContact();
}

// The current flag isn't looked at, so blocking a blocked contact still goes to the service. Only
// unblockContact insists on the flag being set.
void ContactDetailsPresenter::blockContact() {
    IContactService* service = contactService();
    if (!service) {
        emit contactBlockedResult(false);
        return;
    }
    service->setContactBlocked(contactId_, true,
                               Delegate<qint64, bool>(this, [this](qint64, bool succeeded) {
                                   emit contactBlockedResult(succeeded);
                               }));
}

void ContactDetailsPresenter::unblockContact() {
    IContactService* service = contactService();
    if (!contactIsBlocked() || !service) {
        emit contactUnblockedResult(false);
        return;
    }
    service->setContactBlocked(contactId_, false,
                               Delegate<qint64, bool>(this, [this](qint64, bool succeeded) {
                                   emit contactUnblockedResult(succeeded);
                               }));
}

// Both names travel in one request and share one outcome. Success has no signal of its own but
// shows as displayNameChanged, and a missing service is reported like a refused change.
void ContactDetailsPresenter::updateContactNameStrings(QString displayName, QString companyName) {
    IContactService* service = contactService();
    if (!service) {
        emit displayNameChangeError();
        return;
    }
    service->requestUpdateContactNameStrings(contactId_, displayName, companyName,
                                             Delegate<bool>(this, [this](bool succeeded) {
                                                 if (succeeded) {
                                                     emit displayNameChanged();
                                                 } else {
                                                     emit displayNameChangeError();
                                                 }
                                             }));
}

// The contact to share is the argument, not the one this presenter shows. A chat destination is
// served at once, while a contact destination needs its single chat opened first. No result is
// signalled in either case.
void ContactDetailsPresenter::shareContact(Int64 destinationId, Int64 contactId,
                                           bool isDestinationChat) {
    IChatService* chats = chatService();
    if (!chats) {
        qCCritical(lcContactDetailsPresenter) << objectName() << "shareContact"
                                              << "Chat service is not available!";
        return;
    }
    const qint64 shared = contactId;
    if (isDestinationChat) {
        chats->requestShareContact(destinationId, shared);
        return;
    }
    chats->requestOpenSingleChat(
        destinationId,
        IChatService::OpenChatDelegate(this, [shared](OpenChatResult result, qint64 chatId) {
            if (result != OpenChatResult::Opened) return;
            if (IChatService* service = chatService()) service->requestShareContact(chatId, shared);
        }));
}

// The picked picture is decoded off the GUI thread; the upload follows on this one. The editor
// that asks closes at once, so the service receives the pictures and the upload outlives it.
void ContactDetailsPresenter::updateContactAvatar(QUrl fileUrl) {
    IContactService* service = contactService();
    if (!fileUrl.isLocalFile() || !service) {
        emit contactAvatarUploaded(false);
        return;
    }
    // Copied now, because the presenter may show another contact, or be gone, when the pictures
    // are ready.
    const qint64 contactId = contactId_;
    // The presenter and the callback both hold this record. The callback's share keeps the publish
    // flag readable after the presenter has been destroyed.
    const auto pending = std::make_shared<PendingAvatar>();
    pendingAvatar_ = pending;
    // Turns null when the presenter is destroyed, which is what the callback tests before touching
    // it.
    const QPointer<ContactDetailsPresenter> presenter(this);
    const Delegate<QByteArray, QByteArray> upload(
        service, [presenter, contactId, pending](const QByteArray& small, const QByteArray& big) {
            // Clears the record only if it is still this upload's. If picture A is chosen and then
            // B, pendingAvatar_ belongs to B when A's callback runs, so A leaves it alone and a
            // publish request still waits for B.
            if (presenter && presenter->pendingAvatar_ == pending)
                presenter->pendingAvatar_.reset();
            uploadContactAvatar(presenter, contactId, small, big);
            // Queued behind the upload, so that the profile goes out with the new picture.
            if (pending->publish) {
                if (IContactService* contacts = contactService())
                    contacts->requestPublishMyContact();
            }
        });
    ImageUtils::getAvatarsFromUrlInBackground(fileUrl, service->getSmallAvatarSize(),
                                              service->getBigAvatarSize(), upload);
}

// Works without a live presenter, which is needed only for the result signal. The contact is
// therefore passed as an id and not read from the presenter.
void ContactDetailsPresenter::uploadContactAvatar(
    const QPointer<ContactDetailsPresenter>& presenter, qint64 contactId, const QByteArray& small,
    const QByteArray& big) {
    IContactService* service = contactService();
    // Empty data means that no picture could be made. It must not reach the service, because a
    // request with two empty pictures is what deleteContactAvatar sends to remove the avatar.
    if (big.isEmpty() || small.isEmpty() || !service) {
        if (presenter) emit presenter->contactAvatarUploaded(false);
        return;
    }
    service->requestUpdateContactAvatar(
        contactId, big, small,
        Delegate<CoreApi::UpdateAvatarResult>(
            service, [presenter](CoreApi::UpdateAvatarResult result) {
                const bool uploaded = result == CoreApi::UpdateAvatarResult::Success;
                if (!uploaded) {
                    qCWarning(lcContactDetailsPresenter)
                        << "requestUpdateContactAvatar result:" << avatarResultName(result);
                }
                if (presenter) emit presenter->contactAvatarUploaded(uploaded);
            }));
}

// Two empty pictures ask for removal. Only success is signalled; a failure or a missing service
// stays silent.
void ContactDetailsPresenter::deleteContactAvatar() {
    IContactService* service = contactService();
    if (!service) return;
    service->requestUpdateContactAvatar(
        contactId_, QByteArray(), QByteArray(),
        Delegate<CoreApi::UpdateAvatarResult>(this, [this](CoreApi::UpdateAvatarResult result) {
            if (result == CoreApi::UpdateAvatarResult::Success) emit contactAvatarDeleted();
        }));
}

// While a picture is being prepared the request is only noted, and the callback in
// updateContactAvatar sends it after the upload request. Several calls in that time lead to a
// single publish. With nothing pending it goes out at once.
void ContactDetailsPresenter::requestPublishMyContact() {
    if (pendingAvatar_) {
        pendingAvatar_->publish = true;
        return;
    }
    if (IContactService* service = contactService()) service->requestPublishMyContact();
}

ContactDetailsPresenterList::ContactDetailsPresenterList(QObject* parent) : QObject(parent) {}

ContactDetailsPresenterList::~ContactDetailsPresenterList() {
    clear();
}

// QML gets callbacks instead of the vector, so every change it makes passes through the checks in
// append and the deletion in clear.
QQmlListProperty<ContactDetailsPresenter> ContactDetailsPresenterList::data() {
    return QQmlListProperty<ContactDetailsPresenter>(this, nullptr, &append, &count, &at,
                                                     &clearList);
}

// Compares with the id each presenter has now, so one that was given another contact later is
// found under its new id. Id 0 is never looked up, as it stands for no contact.
ContactDetailsPresenter* ContactDetailsPresenterList::getPresenterFor(Int64 contactId) const {
    const qint64 id = contactId;
    if (id == 0) return nullptr;
    for (ContactDetailsPresenter* presenter : presenters_) {
        if (qint64(presenter->contactId()) == id) return presenter;
    }
    return nullptr;
}

void ContactDetailsPresenterList::addPresenterFor(Int64 contactId) {
    if (qint64(contactId) == 0 || getPresenterFor(contactId)) return;
    create(contactId);
}

// Returns null only for id 0. The list keeps ownership of the presenter, so the pointer is good
// until the list is cleared or destroyed.
ContactDetailsPresenter* ContactDetailsPresenterList::ensurePresenterForId(Int64 contactId) {
    if (qint64(contactId) == 0) return nullptr;
    if (ContactDetailsPresenter* existing = getPresenterFor(contactId)) return existing;
    return create(contactId);
}

// Checks neither for 0 nor for duplicates; both callers do that first.
ContactDetailsPresenter* ContactDetailsPresenterList::create(qint64 contactId) {
    auto* presenter = new ContactDetailsPresenter(this);
    presenter->setContactId(contactId);
    presenters_.append(presenter);
    return presenter;
}

void ContactDetailsPresenterList::clear() {
    // The member is emptied before the presenters are deleted, so code that runs during their
    // destruction finds an empty list and not pointers to deleted objects.
    const QVector<ContactDetailsPresenter*> presenters = std::exchange(presenters_, {});
    qDeleteAll(presenters);
}

// Null, a presenter without a contact and a second one for the same contact are dropped without
// notice. The id must therefore be set before the presenter is appended. One that is accepted gets
// deleted by clear, whoever created it.
void ContactDetailsPresenterList::append(QQmlListProperty<ContactDetailsPresenter>* list,
                                         ContactDetailsPresenter* presenter) {
    auto* self = static_cast<ContactDetailsPresenterList*>(list->object);
    if (!presenter || qint64(presenter->contactId()) == 0 ||
        self->getPresenterFor(presenter->contactId()))
        return;
    self->presenters_.append(presenter);
}

int ContactDetailsPresenterList::count(QQmlListProperty<ContactDetailsPresenter>* list) {
    return static_cast<ContactDetailsPresenterList*>(list->object)->presenters_.size();
}

// An index out of range gives null, as value() returns a default instead of asserting.
ContactDetailsPresenter* ContactDetailsPresenterList::at(
    QQmlListProperty<ContactDetailsPresenter>* list, int index) {
    return static_cast<ContactDetailsPresenterList*>(list->object)->presenters_.value(index);
}

// Clearing the property from QML deletes the presenters and doesn't just take them out of the
// list.
void ContactDetailsPresenterList::clearList(QQmlListProperty<ContactDetailsPresenter>* list) {
    static_cast<ContactDetailsPresenterList*>(list->object)->clear();
}
