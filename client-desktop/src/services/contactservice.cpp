/*
 * Forwards contact requests from the GUI to the core's contacts manager and hands the answers back
 * through delegates. Most operations go through onManagerThread, which posts a call to the
 * manager's thread and holds the manager only weakly until it runs. Searching is posted by method
 * name instead, and the avatar byte limits are read directly. Publishing has no delegate: its
 * outcome comes back as a manager signal, connected in start() and emitted again from here. The
 * own contact id, with zero for unknown, is kept in this object and gates the profile update.
 */
#include "services/contactservice.h"

#include <QLoggingCategory>

#include "client.h"
#include "clientfeatures.h"
#include "core/utils/postcall.h"
#include "core/utils/validationutils.h"

Q_LOGGING_CATEGORY(lcContactService, "app.contactService")

namespace {

// The small size doubles as the threshold in requestContactAvatar: what exceeds it in either
// direction is served with the big avatar.
const QSize kSmallAvatarSize(120, 120);
const QSize kBigAvatarSize(512, 512);

// Evaluated left to right, so a missing client or feature set means that editing is refused.
bool canEditProfile() {
    return Client::self_ && Client::self_->features() &&
           Client::self_->features()->contains(ClientFeatures::CanEditProfile);
}

// Switching on the integer keeps a value outside the known ones well handled: 7, for example,
// reaches the default branch and is logged as invalid.
const char* publishResultName(CoreApi::PublishContactResult result) {
    switch (static_cast<int>(result)) {
        case 0:
            return "Ok";
        case 1:
            return "Pending";
        case 2:
            return "UnknownError";
        case 3:
            return "NetworkError";
        default:
            return "::CoreApi::PublishContactResult(<Invalid>)";
    }
}

}  // namespace

ContactService::ContactService(QObject* parent) : IContactService(parent) {
    setObjectName(QStringLiteral("ContactService"));
    // Queued connections copy their arguments into an event, for which Qt has to know the type by
    // name. The connection made in start() depends on this registration.
    qRegisterMetaType<CoreApi::PublishContactResult>("CoreApi::PublishContactResult");
}

ContactService::~ContactService() = default;

// Asked for anew at each use and not stored, so a core that was stopped or replaced is not kept
// alive or used by this service. Null means there is no client or it has no manager.
std::shared_ptr<ContactService::Manager> ContactService::manager() const {
    return Client::self_ ? Client::self_->getContactsManager() : nullptr;
}

void ContactService::onManagerThread(std::function<void(Manager*)> call) {
    const std::shared_ptr<Manager> contacts = manager();
    if (!contacts) {
        return;
    }
    const std::weak_ptr<Manager> weak = contacts;
    // The temporary shared pointer made by lock() lives until the end of the full expression, so
    // the manager cannot be destroyed while call is using it. A strong pointer in the capture
    // would instead keep the manager alive for as long as the event waits in the queue.
    postCall(
        contacts.get(), [weak, call = std::move(call)]() { call(weak.lock().get()); },
        objectName().toStdString());
}

// ---- Lifecycle ---------------------------------------------------------------------------------

void ContactService::start() {
    if (const std::shared_ptr<Manager> contacts = manager()) {
        // UniqueConnection makes a second start() harmless: without it each publish result would
        // be delivered, and emitted again, twice. It works because the slot is a member function;
        // Qt cannot detect duplicates of a lambda.
        connect(contacts.get(), &Manager::callbackPublishContactResult, this,
                &ContactService::onPublishContactResult,
                Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    }
}

void ContactService::stop() {}

// ---- Lists, names and avatars ------------------------------------------------------------------

void ContactService::requestContactList(Delegate<QList<qint64>> delegate) {
    onManagerThread([delegate](Manager* contacts) {
        if (contacts) delegate.callOnce(contacts->getContactsList());
    });
}

void ContactService::requestBlockedContactList(Delegate<QList<qint64>> delegate) {
    onManagerThread([delegate](Manager* contacts) {
        if (!contacts) return;
        // The list returned at once is not the answer: the manager answers through the delegate.
        contacts->getBlockedContactsList(CoreApi::BlockedContactsListDelegate(
            DirectDelivery, [delegate](const QList<long long>& ids) { delegate.callOnce(ids); }));
    });
}

void ContactService::requestContactDisplayName(qint64 id, Delegate<qint64, QString> delegate) {
    onManagerThread([id, delegate](Manager* contacts) {
        if (contacts) delegate.callOnce(id, contacts->getContactDisplayName(id).value);
    });
}

void ContactService::requestContactDisplayName(
    QSet<qint64> ids, Delegate<std::vector<std::pair<QString, qint64>>> delegate) {
    onManagerThread([ids, delegate](Manager* contacts) {
        if (!contacts) return;
        // The pairs hold the name first and the id second, the reverse of the single-name answer
        // above. Their order follows the iteration of the QSet, which is unspecified, so a caller
        // that needs an order has to sort. An empty set is still answered, with an empty vector.
        std::vector<std::pair<QString, qint64>> names;
        names.reserve(size_t(ids.size()));
        for (const qint64 id : ids) {
            names.emplace_back(contacts->getContactDisplayName(id).value, id);
        }
        delegate.callOnce(names);
    });
}

void ContactService::requestContactAvatar(qint64 id, QSize size,
                                          Delegate<qint64, QByteArray> delegate) {
    if (!manager()) {
        delegate.callOnce(id, QByteArray());
        return;
    }
    // A default QSize is invalid (-1 by -1), which marks the threshold as not read yet.
    if (!smallAvatarSize_.isValid()) {
        smallAvatarSize_ = getSmallAvatarSize();
    }
    // One side over the threshold is enough: 120 by 120 gets the small avatar, 121 by 120 the big
    // one. An invalid size compares as smaller and gets the small one.
    const bool big =
        size.width() > smallAvatarSize_.width() || size.height() > smallAvatarSize_.height();
    onManagerThread([id, big, delegate](Manager* contacts) {
        if (!contacts) return;
        const CoreApi::ByteArrayResult avatar =
            big ? contacts->getContactBigAvatarV2(id) : contacts->getContactSmallAvatarV2(id);
        // A failed read is answered with empty bytes, so the caller is not left waiting and needs
        // no separate error path.
        delegate.callOnce(id, avatar.result == 0 ? avatar.value : QByteArray());
    });
}

QSize ContactService::getBigAvatarSize() const {
    return kBigAvatarSize;
}

QSize ContactService::getSmallAvatarSize() const {
    return kSmallAvatarSize;
}

// Constants of the manager, safe to read from any thread.
qint64 ContactService::getSmallAvatarByteSizeLimit() const {
    const std::shared_ptr<Manager> contacts = manager();
    return contacts ? contacts->getSmallAvatarSizeLimit() : -1;
}

qint64 ContactService::getBigAvatarByteSizeLimit() const {
    const std::shared_ptr<Manager> contacts = manager();
    return contacts ? contacts->getBigAvatarSizeLimit() : -1;
}

// ---- Search, adding, removing and blocking -----------------------------------------------------

void ContactService::requestContactSearch(QString credential) {
    if (const std::shared_ptr<Manager> contacts = manager()) {
        // The method is found by name at run time, so a renamed or non-invokable method shows up
        // only as the warning below, not as a compile error. The event is queued to the manager's
        // thread and Qt discards it if the manager is destroyed first.
        if (!QMetaObject::invokeMethod(contacts.get(), "requestContactSearch", Qt::QueuedConnection,
                                       Q_ARG(QString, credential))) {
            qCWarning(lcContactService)
                << "ContactService::requestContactSearch: the contacts manager did not take it";
        }
    }
}

void ContactService::requestAddFoundContact(qint64 id, Delegate<qint64, bool> delegate) {
    onManagerThread([id, delegate](Manager* contacts) {
        if (contacts) delegate.callOnce(id, contacts->addFoundContact(id));
    });
}

void ContactService::requestRemoveContact(qint64 id, Delegate<qint64, bool> delegate) {
    onManagerThread([id, delegate](Manager* contacts) {
        if (contacts) delegate.callOnce(id, contacts->removeContact(id));
    });
}

void ContactService::setContactBlocked(qint64 id, bool blocked, Delegate<qint64, bool> delegate) {
    onManagerThread([id, blocked, delegate](Manager* contacts) {
        if (contacts) delegate.callOnce(id, contacts->updateContactBlocked(id, blocked));
    });
}

void ContactService::getSupportContactId(Delegate<qint64, bool> delegate) {
    onManagerThread([delegate](Manager* contacts) {
        if (!contacts) return;
        const CoreApi::Int64Result support = contacts->getSupportContactId();
        // The value is passed on even when the query failed; the bool tells the caller whether the
        // id means anything.
        delegate.callOnce(support.value, support.result == 0);
    });
}

// ---- Own profile -------------------------------------------------------------------------------

void ContactService::updateSelfContactProfile(IContactService::Profile profile,
                                              Delegate<bool> delegate) {
    // Zero means that the own id is not known, so there is no contact to update and the caller
    // gets its refusal at once.
    if (selfContactId_ == 0) {
        delegate.callOnce(false);
        return;
    }
    // The avatar entry is not used here: the profile page changes it on its own.
    requestUpdateContactNameStrings(selfContactId_, profile.displayName(), profile.companyName(),
                                    Delegate<bool>(this, [this, delegate](bool ok) {
                                        onUpdateSelfContactProfile_updateStringsResult(ok,
                                                                                       delegate);
                                    }));
}

void ContactService::onUpdateSelfContactProfile_updateStringsResult(
    bool updateResult, ContactBoolDelegate updateSelfContactDelegate) {
    qCDebug(lcContactService) << "onUpdateSelfContactProfile_updateStringsResult"
                              << (updateResult ? "true" : "false");
    if (updateResult) {
        // Publishing is requested before the caller is answered, but the answer covers only the
        // local name update. Whether the profile was published is told later by
        // callbackPublishContactResult.
        requestPublishMyContact();
    } else {
        qCWarning(lcContactService) << "onUpdateSelfContactProfile_updateStringsResult"
                                    << "Unable to update profile!";
    }
    updateSelfContactDelegate.callOnce(updateResult);
}

// The name is cleaned and checked here, so that a refused name never leaves the GUI thread. Names
// and companies are never logged.
void ContactService::requestUpdateContactNameStrings(qint64 id, QString name, QString company,
                                                     Delegate<bool> delegate) {
    if (!canEditProfile()) {
        delegate.callOnce(false);
        return;
    }
    // The cleaned name is the one that is checked and also the one that is sent, so the core never
    // gets a form that was not validated.
    const QString cleaned = CoreApi::ValidationUtils::cleanupDisplayName(name);
    if (CoreApi::ValidationUtils::checkDisplayName(cleaned) != CoreApi::ValidationUtils::Valid) {
        delegate.callOnce(false);
        return;
    }
    onManagerThread([id, cleaned, company, delegate](Manager* contacts) {
        // A manager that went away between posting and running is answered with false here,
        // because the left side of && is tested first.
        delegate.callOnce(contacts && contacts->updateContactNameStrings(id, cleaned, company));
    });
}

void ContactService::requestUpdateContactAvatar(qint64 id, QByteArray big, QByteArray small,
                                                Delegate<CoreApi::UpdateAvatarResult> delegate) {
    if (!canEditProfile()) {
        delegate.callOnce(CoreApi::UpdateAvatarResult::UnknownError);
        return;
    }
    onManagerThread([id, big, small, delegate](Manager* contacts) {
        if (!contacts) return;
        delegate.callOnce(contacts->updateContactAvatarV2(id, utility::optional<QByteArray>(big),
                                                          utility::optional<QByteArray>(small)));
    });
}

void ContactService::requestPublishMyContact() {
    onManagerThread([](Manager* contacts) {
        if (contacts) contacts->requestPublishMyContactV2();
    });
}

void ContactService::onPublishContactResult(CoreApi::PublishContactResult result) {
    // Only Ok is logged at debug level. Pending, although not an error, goes to the warning branch
    // with the failures, and all of them are emitted on.
    if (static_cast<int>(result) == 0) {
        qCDebug(lcContactService) << "onPublishContactResult" << publishResultName(result);
    } else {
        qCWarning(lcContactService) << "onPublishContactResult" << publishResultName(result);
    }
    emit callbackPublishContactResult(result);
}

// ---- Own contact id ----------------------------------------------------------------------------

void ContactService::setSelfContactIdAvailable(bool available) {
    // Set before the id is requested, because the delegate below reads the flag when the answer
    // arrives. Turning it off in between makes a late answer ignored.
    selfContactIdAvailable_ = available;
    if (!available) {
        setSelfContactId(0);
        return;
    }
    const Delegate<qint64> back(this, [this](qint64 id) {
        // Switched off meanwhile: the id is no longer the account's.
        if (selfContactIdAvailable_) setSelfContactId(id);
    });
    onManagerThread([back](Manager* contacts) {
        if (!contacts) return;
        const qint64 id = contacts->getMyContactId();
        // Zero is not delivered, so a core that has no id yet leaves the stored one untouched.
        if (id != 0) back.callOnce(id);
    });
}

void ContactService::setSelfContactId(qint64 id) {
    if (id == selfContactId_) {
        return;
    }
    // Stored before the signal is emitted, so a slot that calls selfContactId() already gets the
    // new id. The comparison above keeps a repeated id from being announced again.
    selfContactId_ = id;
    emit selfContactIdChanged(id);
}
