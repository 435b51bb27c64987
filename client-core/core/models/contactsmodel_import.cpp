// Matching the user's address book against the server.

#include <QDateTime>
#include <QLoggingCategory>
#include <QMetaObject>

#include "contactsmodel.h"
#include "core/api/accountmodelinternalinterface.h"
#include "core/api/types/errorsreportsapiinterface.h"
#include "core/storages/localcontactsstorageinterface.h"
#include "core/utils/platforminterface.h"

using GetFromServerResult = ContactsServerApiInterface::GetFromServerResult;

namespace {

// Removes and reports the first stored row equal to the entry.
bool takeStoredRow(QList<_ContactSync>& stored, const _ContactSync& entry) {
    for (int i = 0; i < stored.size(); ++i) {
        if (stored.at(i) == entry) {
            stored.removeAt(i);
            return true;
        }
    }
    return false;
}

}  // namespace

// ---- Parsing ----------------------------------------------------------------------------------

bool ContactsModel::parseContactsDataString(const QString& data, QList<_ContactSync>* entries,
                                            qint64* credentialsCount, int format,
                                            qint64* duplicatesCount) {
    // Every comma separates fields, empty fields included.
    const QStringList fields = data.split(QLatin1Char(','));
    if (fields.isEmpty() || fields.size() % 4 != 0) {
        return false;
    }
    *duplicatesCount = 0;
    const int group = format == IdAndCredential ? 2 : 4;
    for (int i = 0; i + group <= fields.size(); i += group) {
        _ContactSync entry;
        entry.platformId = fields.at(i);
        if (entry.platformId.isEmpty()) {
            return false;
        }
        entry.credential = fields.at(i + 1).trimmed();
        if (!entry.credential.isEmpty()) {
            ++*credentialsCount;
        } else if (format == IdAndCredential) {
            return false;
        }
        entry.credentialHash = credentialHash(entry.credential);
        if (format == IdAndCredential) {
            entry.originalPhone = entry.credential;
            entry.name = entry.credential;
        } else {
            entry.originalPhone = fields.at(i + 2).trimmed();
            entry.name = fields.at(i + 3).trimmed();
        }
        entry.status = _ContactSync::New;
        bool duplicate = false;
        for (const _ContactSync& earlier : qAsConst(*entries)) {
            if (earlier == entry) {
                duplicate = true;
                break;
            }
        }
        if (duplicate) {
            ++*duplicatesCount;
        } else {
            entries->append(entry);
        }
    }
    return true;
}

// ---- Sending ----------------------------------------------------------------------------------

bool ContactsModel::sendImportContactsFromAddressbook(qint64 contactsCount, const QString& data,
                                                      int* importCount) {
    int ignoredCount = 0;
    if (importCount == nullptr) {
        importCount = &ignoredCount;
    }
    if (!accountModel_ || !accountModel_->isPresent()) {
        emit callbackImportContactsFromAddressbookResult(false, 0);
        return false;
    }
    qCDebug(lcContactsModel()) << "ContactsModel::sendImportContactsFromAddressbook:"
                               << contactsCount;
    *importCount = 0;
    ContactsSyncSession session;
    session.id = QDateTime::currentMSecsSinceEpoch();
    QList<_ContactSync> stored;
    contactsStorage_->getAllContactsSync(stored);

    QList<_ContactSync> parsed;
    qint64 duplicates = 0;
    const bool ok = parseContactsDataString(data, &parsed, &session.normalizedPhonesCount,
                                            FullEntry, &duplicates);
    if (!ok || contactsCount - duplicates != parsed.size()) {
        qCWarning(lcContactsModel()) << "sendImportContactsFromAddressbook"
                                     << "malformed data";
        emit callbackImportContactsFromAddressbookResult(false, 0);
        if (errorsReports_) {
            errorsReports_->reportContactsImportError(
                QString::number(session.id),
                QStringLiteral("Contacts string from plapform parse error, data size: %1, "
                               "splitted count: %2, contacts count from platform: %3")
                    .arg(data.size())
                    .arg(data.split(QLatin1Char(',')).size())
                    .arg(contactsCount));
        }
        return false;
    }
    qCDebug(lcContactsModel()) << "ContactsModel::sendImportContactsFromAddressbook"
                               << "parsed";
    const QByteArray myHash = getMyHash();
    ContactsServerApiInterface::ImportContactsSessionRequestData request;
    request.sessionId = session.id;
    for (const _ContactSync& entry : qAsConst(parsed)) {
        if (takeStoredRow(stored, entry)) {
            continue;
        }
        if (entry.credentialHash == myHash) {
            continue;
        }
        session.entries.append(entry);
        request.credentialHashes.append(entry.credentialHash);
        request.credentials.append(entry.credential.toUtf8());
        request.originalPhones.append(entry.originalPhone.toUtf8());
        request.names.append(entry.name.toUtf8());
        if (!entry.credential.isEmpty()) {
            ++request.normalizedPhonesCount;
        }
    }
    *importCount = session.entries.size();
    request.contactsForImportCount = session.entries.size();
    if (session.entries.isEmpty()) {
        emit callbackImportContactsFromAddressbookResult(true, 0);
        return true;
    }
    contactsStorage_->addNewContactsSync(session);
    if (errorsReports_) {
        errorsReports_->reportContactsImportRequest(
            QString::number(session.id), int(getVisibleContactsCount()),
            int(request.contactsForImportCount), int(request.normalizedPhonesCount));
    }
    ContactsServerApiInterface* api = contactsServerApi_.get();
    QMetaObject::invokeMethod(api, [api, request] { api->sendImportContactsFromAddressbook(request); });
    return true;
}

bool ContactsModel::markContactAsSynchronized(const QString& credential) {
    return contactsStorage_->updateContactSyncStatus(credential, _ContactSync::Synchronized);
}

// ---- Answers ----------------------------------------------------------------------------------

void ContactsModel::ImportContactsFromAddressbookResult(qlonglong sessionId,
                                                        GetFromServerResult result,
                                                        qlonglong importedContactsCount,
                                                        qlonglong potentialContactsCount,
                                                        qlonglong errorcode) {
    if (result == GetFromServerResult::NetworkError) {
        // The caller hears of it now; the session's rows and any later answer stay valid.
        qCDebug(lcContactsModel()) << "Network error, will try again later...";
        emit callbackImportContactsFromAddressbookResult(false, 0);
        return;
    }
    if (result != GetFromServerResult::Success) {
        qCWarning(lcContactsModel()) << "Session id: " << sessionId << "Error: " << int(result);
        if (errorsReports_) {
            errorsReports_->reportContactsImportError(QString::number(sessionId),
                                                      QString::number(errorcode));
        }
        emit callbackImportContactsFromAddressbookResult(false, 0);
        return;
    }
    qCDebug(lcContactsModel()) << "Success"
                               << "session id: " << sessionId << "Count: " << importedContactsCount;
    auto& entry = importResults_[sessionId];
    if (!entry) {
        entry = std::make_shared<ImportContactsFromAddressbookResultData>();
        entry->sessionId = sessionId;
    }
    entry->importedContactsCount = importedContactsCount;
    entry->potentialContactsCount = potentialContactsCount;
    if (entry->importedContactsCount == entry->receivedContactsCount) {
        completeImportSession(sessionId);
    }
}

void ContactsModel::onImportContactsFromAddressbookData(qint64 sessionId,
                                                        const QList<QByteArray>& data,
                                                        std::function<void()> onSuccess) {
    qCDebug(lcContactsModel()) << "onImportContactsFromAddressbookData"
                               << "Session id: " << sessionId << "cnt:" << data.size();
    // Only people of a session this device sent, for the entries it sent.
    QList<_ContactSync> sessionRows;
    contactsStorage_->getContactsSyncOfSession(sessionId, sessionRows);
    if (sessionRows.isEmpty()) {
        qCWarning(lcContactsModel()) << "onImportContactsFromAddressbookData"
                                     << "no such import session here:" << sessionId;
        if (onSuccess) {
            onSuccess();
        }
        return;
    }
    QList<_ContactSync> stored;
    contactsStorage_->getAllContactsSync(stored);
    for (const QByteArray& packed : data) {
        const VCard vCard = contactsServerApi_->parseVCard(packed);
        if (vCard.credentials.isEmpty()) {
            continue;
        }
        const ContactsServerApiInterface::ContactCredential& first = vCard.credentials.first();
        const QString credential = first.original;
        const QByteArray hash = credentialHash(credential);
        bool inSession = false;
        for (const _ContactSync& row : qAsConst(sessionRows)) {
            if (!row.credential.isEmpty() && row.credentialHash == hash) {
                inSession = true;
                break;
            }
        }
        if (!inSession) {
            qCWarning(lcContactsModel()) << "onImportContactsFromAddressbookData"
                                         << "vCard of no entry of the session skipped";
            continue;
        }
        qint64 id = 0;
        const AddNewContactResult added =
            addNewRegisteredContact({CoreApi::CredentialType::Phone, credential}, id);
        if (added == StorageFailure) {
            continue;
        }
        bool announce = added == Added;
        if (added == Exists) {
            const ContactPtr contact = getContactByContactId(id);
            if (!contact) {
                continue;
            }
            if (contact->hidden) {
                updateContactHidden(id, false, false);
                announce = true;
            }
        }
        onGetContactVCardResult(hash, GetFromServerResult::Success, vCard);
        contactsStorage_->updateContactSyncStatus(credential, _ContactSync::Synchronized);
        if (announce) {
            emit callbackContactAdded(id);
        }
        if (platform_) {
            for (const _ContactSync& row : qAsConst(stored)) {
                if (row.credential != credential) {
                    continue;
                }
                // An empty picture is no choice of the user's.
                const QByteArray big = platform_->getContactBigAvatar(row.platformId);
                const QByteArray small = platform_->getContactSmallAvatar(row.platformId);
                if (!big.isEmpty()) {
                    updateContactBigAvatar(id, big, true, true);
                }
                if (!small.isEmpty()) {
                    updateContactSmallAvatar(id, small, true, true);
                }
            }
        }
    }
    if (onSuccess) {
        onSuccess();
    }
    auto& entry = importResults_[sessionId];
    if (!entry) {
        entry = std::make_shared<ImportContactsFromAddressbookResultData>();
        entry->receivedContactsCount = data.size();
        return;
    }
    entry->receivedContactsCount += data.size();
    if (entry->receivedContactsCount == entry->importedContactsCount) {
        completeImportSession(sessionId);
    }
}

void ContactsModel::completeImportSession(qint64 sessionId) {
    const std::shared_ptr<ImportContactsFromAddressbookResultData> entry =
        importResults_.take(sessionId);
    if (!entry) {
        return;
    }
    if (errorsReports_) {
        errorsReports_->reportContactsImportResult(
            QString::number(sessionId), int(getVisibleContactsCount()),
            int(entry->receivedContactsCount), int(entry->potentialContactsCount));
    }
    emit callbackImportContactsFromAddressbookResult(true, entry->receivedContactsCount);
}
