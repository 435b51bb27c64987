#include "repositories/contactrepository.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QThread>

#include "core/controllers/accountsgeneratedinterface.h"
#include "core/utils/logger.h"
#include "core/utils/postcall.h"
#include "providers/contactlistmetainfoprovider.h"
#include "providers/filteredcontactlistprovider.h"
#include "repositories/facadethread.h"
#include "repositories/mapper.h"

Q_LOGGING_CATEGORY(lcContactRepository, "app.contactRepository", QtWarningMsg)

namespace {

constexpr int kCacheSize = 1000;

}  // namespace

ContactRepository::ContactRepository(std::shared_ptr<CoreApi::ApiGeneratedInterface> api,
                                     QObject* parent)
    : QObject(parent), api_(api), self_(new Contact(0)) {
    qRegisterMetaType<QSharedPointer<Contact>>("QSharedPointer<Contact>");
    qRegisterMetaType<CoreApi::SearchContactResult>("CoreApi::SearchContactResult");
    qRegisterMetaType<CoreApi::ContactChangedField>("CoreApi::ContactChangedField");
    setObjectName(QStringLiteral("ContactRepository"));
    makeConnections();
    cache_.setMaxCost(kCacheSize);
}

ContactRepository::~ContactRepository() = default;

QSharedPointer<Contact> ContactRepository::getContactById(qint64 id) {
    if (id == 0) {
        qCCritical(lcContactRepository)
            << "QSharedPointer<Contact> ContactRepository::getContactById(qint64)"
            << "Invalid request";
        return {};
    }
    if (QSharedPointer<Contact> contact = findContact(id)) {
        return contact;
    }
    return addContact(new Contact(id));
}

void ContactRepository::load(QSharedPointer<Contact> contact) {
    if (!contact) {
        qCCritical(lcContactRepository) << "void ContactRepository::load(QSharedPointer<Contact>)"
                                        << "Invalid request";
        return;
    }
    if (!contact->isGhost() || !contacts()) {
        return;
    }
    contact->markLoading();
    const qint64 id = contact->getId();
    const Delegate<const ContactDTO&> answer(this, &ContactRepository::handleContactData);
    onContactsThread([id, answer](const std::shared_ptr<Contacts>& facade) {
        answer.callOnce(fetchContactData_nonGUI(id, facade));
    });
}

QSharedPointer<Contact> ContactRepository::getSelfContact() {
    const std::shared_ptr<CoreApi::ApiGeneratedInterface> api = api_.lock();
    if (self_->isGhost() && api) {
        self_->markLoading();
        const Delegate<const ContactDTO&> answer(this, &ContactRepository::handleSelfContactData);
        const std::weak_ptr<CoreApi::ApiGeneratedInterface> weak = api_;
        onContactsThread([weak, answer](const std::shared_ptr<Contacts>& facade) {
            const std::shared_ptr<CoreApi::ApiGeneratedInterface> core = weak.lock();
            const std::shared_ptr<CoreApi::AccountsGeneratedInterface> accounts =
                core ? core->createAccountManager() : nullptr;
            const bool hasAccount = accounts && accounts->getAccountState() !=
                                                    CoreApi::AccountStateResult::NoAccountPresent;
            answer.callOnce(
                fetchContactData_nonGUI(hasAccount ? facade->getMyContactId() : 0, facade));
        });
    }
    return self_;
}

QString ContactRepository::getContactDisplayNameOrYou(qint64 id) {
    const QSharedPointer<Contact> contact = findContact(id);
    if (!contact) {
        return QString();
    }
    if (id == getSelfContact()->getId()) {
        return QCoreApplication::translate("ContactRepository", "You");
    }
    return contact->getDisplayName();
}

void ContactRepository::requestContactList() {
    const Delegate<QList<qint64>> answer(
        this, [this](QList<qint64> ids) { emit contactListLoaded(ids); });
    onContactsThread([answer](const std::shared_ptr<Contacts>& facade) {
        answer.callOnce(facade->getContactsList());
    });
}

void ContactRepository::load(FilteredContactListProvider* provider) const {
    if (!provider) {
        return;
    }
    // Bound now: the answer names the text it was searched for.
    const QString filter = provider->filterString();
    const Delegate<const QList<qint64>&> answer(
        provider,
        [provider, filter](const QList<qint64>& ids) { provider->handleResult(filter, ids); });
    onContactsThread([answer, filter](const std::shared_ptr<Contacts>& facade) {
        answer.callOnce(facade->getContactsListFiltered(filter));
    });
}

void ContactRepository::load(ContactListMetaInfoProvider* provider) const {
    if (!provider || !provider->isGhost() || !contacts()) {
        return;
    }
    provider->markLoading();
    const Delegate<const QList<ContactMetaInfoDTO>&> answer(
        provider, &ContactListMetaInfoProvider::handleResult);
    onContactsThread([answer](const std::shared_ptr<Contacts>& facade) {
        const QList<qint64> ids = facade->getContactsList();
        QList<ContactMetaInfoDTO> records;
        records.reserve(ids.size());
        for (qint64 id : ids) {
            records.append({id, facade->getContactDisplayName(id)});
        }
        answer.callOnce(records);
    });
}

void ContactRepository::requestContactSearch(const QString& credential) const {
    onContactsThread([credential](const std::shared_ptr<Contacts>& facade) {
        facade->requestContactSearch(credential);
    });
}

void ContactRepository::clearCache() {
    cache_.clear();
}

// ---- Core events -------------------------------------------------------------------------------

void ContactRepository::onCallbackContactChanged_nonGUI(qlonglong contactId,
                                                        CoreApi::ContactChangedField) {
    // Every change re-reads the whole contact.
    applyFreshRecord_nonGUI(contactId,
                            [this](const QSharedPointer<Contact>& contact, bool enteredList) {
                                emit contactDataChanged(contact);
                                if (enteredList) {
                                    emit contactAdded(contact);
                                }
                            });
}

void ContactRepository::onCallbackContactAdded_nonGUI(qlonglong contactId) {
    applyFreshRecord_nonGUI(contactId, [this](const QSharedPointer<Contact>& contact, bool) {
        emit contactAdded(contact);
    });
}

void ContactRepository::applyFreshRecord_nonGUI(
    qint64 contactId, std::function<void(const QSharedPointer<Contact>&, bool)> announce) {
    onContactsThread([this, self = guard(), contactId,
                      announce = std::move(announce)](const std::shared_ptr<Contacts>& facade) {
        const ContactDTO dto = fetchContactData_nonGUI(contactId, facade);
        postWeak(self, [this, dto, announce] {
            const QSharedPointer<Contact> contact = getContactById(dto.contactId);
            if (!contact) {
                return;
            }
            const bool enteredList = dto.inContactList.result == 0 && dto.inContactList.value &&
                                     !contact->getInContactListFlag();
            contact->markLoading();
            Mapper::map(contact, dto);
            announce(contact, enteredList);
        });
    });
}

void ContactRepository::onCallbackContactRemoved(qlonglong contactId) {
    const QSharedPointer<Contact> contact = getContactById(contactId);
    if (!contact) {
        return;
    }
    // Leaving the list does not delete the contact: the entry stays cached.
    if (contact->isLoaded()) {
        contact->setInContactListFlag(false);
    }
    emit contactRemoved(contact);
}

// ---- Internals ---------------------------------------------------------------------------------

QSharedPointer<Contact> ContactRepository::findContact(qint64 id) const {
    QSharedPointer<Contact>* found = cache_.object(id);
    return found ? *found : QSharedPointer<Contact>();
}

QSharedPointer<Contact> ContactRepository::addContact(Contact* contact) {
    const QSharedPointer<Contact> shared(contact);
    cache_.insert(contact->getId(), new QSharedPointer<Contact>(shared), 1);
    return shared;
}

void ContactRepository::handleContactData(const ContactDTO& dto) {
    const QSharedPointer<Contact> contact = getContactById(dto.contactId);
    if (!contact) {
        return;
    }
    Mapper::map(contact, dto);
    emit contactDataChanged(contact);
}

void ContactRepository::handleSelfContactData(const ContactDTO& dto) {
    if (dto.contactId == 0) {
        // No account yet: the next request asks again.
        self_->markGhost();
        return;
    }
    const QSharedPointer<Contact> self(new Contact(dto.contactId));
    self->markLoading();
    Mapper::map(self, dto);
    self_ = self;
    emit contactDataChanged(self_);
}

ContactDTO ContactRepository::fetchContactData_nonGUI(qint64 id,
                                                      std::shared_ptr<Contacts> contacts) {
    NUVARO_DCHECK(contacts && QThread::currentThread() == contacts->thread(),
                  "Can't fetch data from non-core thread");
    ContactDTO dto;
    dto.contactId = id;
    dto.displayName = contacts->getContactDisplayName(id);
    dto.companyName = contacts->getContactCompany(id);
    const CoreApi::BoolResult avatarEmpty = contacts->isContactSmallAvatarEmpty(id);
    dto.hasAvatar = {avatarEmpty.result, avatarEmpty.result == 0 && !avatarEmpty.value};
    dto.blocked = contacts->isContactBlocked(id);
    dto.inContactList = contacts->inContactsList(id);
    dto.credentials = contacts->getContactKnownCredentials(id);
    return dto;
}

void ContactRepository::makeConnections() {
    const std::shared_ptr<Contacts> facade = contacts();
    if (!facade) {
        return;
    }
    Contacts* c = facade.get();
    connect(c, &Contacts::callbackContactChanged, this,
            &ContactRepository::onCallbackContactChanged_nonGUI, Qt::DirectConnection);
    connect(c, &Contacts::callbackContactAdded, this,
            &ContactRepository::onCallbackContactAdded_nonGUI, Qt::DirectConnection);
    connect(c, &Contacts::callbackContactRemoved, this,
            &ContactRepository::onCallbackContactRemoved, Qt::QueuedConnection);
    connect(c, &Contacts::callbackContactSearchResult, this,
            &ContactRepository::contactSearchResult, Qt::QueuedConnection);
}

std::shared_ptr<ContactRepository::Contacts> ContactRepository::contacts() const {
    const std::shared_ptr<CoreApi::ApiGeneratedInterface> api = api_.lock();
    return api ? api->createContactsManager() : nullptr;
}

void ContactRepository::onContactsThread(
    std::function<void(const std::shared_ptr<Contacts>&)> read) const {
    onFacadeThread(api_, &CoreApi::ApiGeneratedInterface::createContactsManager, std::move(read),
                   objectName().toStdString());
}
