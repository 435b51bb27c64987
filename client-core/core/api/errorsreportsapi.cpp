/*
 * Stores each permitted failure report as a row and sends it to the front-end server, deleting the
 * row once the server has accepted or refused it. The report operations fill in a record and hand
 * it to reportError, which moves to the component's thread, serialises, stores and, when online,
 * sends. Rows left over from offline periods or failed connections go out again through fetch,
 * once the client is logged in and the session's settings allow reports. A reply is traced from
 * opaque to row id to the report itself. The two maps used for that have no lock and rely on
 * staying on one thread.
 */
#include "core/api/errorsreportsapi.h"

#include <QDataStream>
#include <QLoggingCategory>
#include <QThread>

#include "core/network/connectionhelper.h"
#include "core/storages/localcachedrequestsstorageinterface.h"
#include "core/utils/corethreadpool.h"
#include "core/utils/logger.h"
#include "core/utils/postcall.h"

Q_LOGGING_CATEGORY(lcErrorsReports, "c.utils.ap")

namespace {

// Storing and fetching must use the same tag, or stored reports would not be found again.
constexpr auto kTag = LocalCachedRequestsStorageInterface::MessagingErrorReport;
// Rows are written and read back at different times, so both sides pin one stream format instead
// of taking the default of the Qt in use. Changing it could make rows that are already stored
// unreadable.
constexpr int kStreamVersion = QDataStream::Qt_5_4;  // 16

// A missing key counts as false. Letter case is ignored, so "True" and "TRUE" pass, but "1", "yes"
// or " true" with a space do not.
bool isTrue(const QMap<QString, QString>& settings, const QString& key) {
    const auto it = settings.constFind(key);
    return it != settings.constEnd() && it->toLower() == QLatin1String("true");
}

}  // namespace

ErrorsReportsApi::ErrorsReportsApi(
    std::shared_ptr<CoreThread> thread,
    std::shared_ptr<FrontendConnectionInterface> frontendConnection,
    std::shared_ptr<LocalCachedRequestsStorageInterface> cachedRequestsStorage)
    : ErrorsReportsApiInterface(true),
      frontendConnection_(std::move(frontendConnection)),
      cachedRequestsStorage_(std::move(cachedRequestsStorage)) {
    // Registered by name so that these types can be passed as arguments of queued signals and
    // slots.
    qRegisterMetaType<MessagingErrorInfo>("MessagingErrorInfo");
    qRegisterMetaType<QMap<QString, QString>>("QMap<QString,QString>");
    // From here on the slots run on the given thread, and the thread checks below compare against
    // it. With a null thread the object stays on the one that constructed it.
    if (thread) {
        moveToThread(thread.get());
    }
}

ErrorsReportsApi::~ErrorsReportsApi() = default;

bool ErrorsReportsApi::doInitialize() {
    // Checked before the first connect, so a failed attempt leaves no signal connected and can be
    // repeated.
    if (!CoreComponent::dependencyReady(frontendConnection_.get()) ||
        !CoreComponent::dependencyReady(cachedRequestsStorage_.get())) {
        return false;
    }
    FrontendConnectionInterface* connection = frontendConnection_.get();
    // With this as the receiver, signals emitted on the connection's thread are queued to this
    // object's thread, where the maps may be touched.
    connections_ << connect(connection,
                            &FrontendConnectionInterface::callbackSendMessagingErrorInfoResult,
                            this, &ErrorsReportsApi::onSendMessagingErrorInfoResult);
    connections_ << connect(connection,
                            &FrontendConnectionInterface::callbackConnectionStateChanged, this,
                            &ErrorsReportsApi::onConnectionStateChanged);
    connections_ << connect(connection, &FrontendConnectionInterface::callbackOnlineStatusChanged,
                            this, &ErrorsReportsApi::onOnlineStatusChanged);
    connections_ << connect(connection, &FrontendConnectionInterface::callbackClientSettingsResult,
                            this, &ErrorsReportsApi::onClientSettingsResult);
    return ErrorsReportsApiInterface::doInitialize();
}

void ErrorsReportsApi::doDeinitialize() {
    // After this, reports are dropped until client settings allow them again.
    errorReportsAllowed_ = false;
    allowedThisSession_ = false;
    ErrorsReportsApiInterface::doDeinitialize();
}

void ErrorsReportsApi::setUserInfo(ErrorsReportsApiInterface::UserInfo userInfo) {
    // The one piece of state here that is shared between threads, hence the lock.
    QMutexLocker locker(&userInfoLock_);
    userInfo_ = std::move(userInfo);
}

ErrorsReportsApiInterface::UserInfo ErrorsReportsApi::userInfo() const {
    QMutexLocker locker(&userInfoLock_);
    // The copy is made while the lock is held, so the caller gets a consistent value that later
    // updates do not change.
    return userInfo_;
}

// Stamps the time when it is called. Most report operations call it before any change of thread,
// so the time is that of the failure; the contacts-import ones call it after the hop, so theirs is
// the time the posted call runs.
MessagingErrorInfo ErrorsReportsApi::newReport(MessagingErrorInfo::ErrorType type) {
    MessagingErrorInfo report;
    report.dateTime = QDateTime::currentDateTime();
    report.type = type;
    return report;
}

void ErrorsReportsApi::reportError(MessagingErrorInfo error) {
    // The posted call enters this same method again on the component's thread and then passes this
    // check.
    if (QThread::currentThread() != thread()) {
        postMemCall(this, &ErrorsReportsApi::reportError, error);
        return;
    }
    // Until settings have allowed reports, a report is discarded rather than stored for later.
    // Once allowed, the flag outlasts a disconnect, so failures that happen offline are still
    // stored.
    if (!errorReportsAllowed_) {
        return;
    }
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        out.setVersion(kStreamVersion);
        out << error;
    }
    // Stored before sending, so the report is not lost if the connection drops before an answer
    // comes.
    const qint64 rowId = cachedRequestsStorage_->addNewRequest(kTag, payload);
    // Zero stands for a row that was not stored; sending it would leave the reply with no row to
    // delete. When offline the row simply waits for fetch.
    if (rowId == 0 || !online_) {
        return;
    }
    // Remembered so that acceptance can be announced with the full report. The entry survives a
    // connection failure and is still there when the row is sent again.
    pendingReports_.insert(rowId, std::make_shared<MessagingErrorInfo>(error));
    send(rowId, error);
}

// Each attempt gets a fresh opaque, so one row may be sent under several numbers over time. The
// mapping is recorded before the send is posted, so a reply finds it in place.
void ErrorsReportsApi::send(qint64 rowId, const MessagingErrorInfo& report) {
    const quint64 opaque = frontendConnection_->getUniqueOpaque();
    inFlight_.insert(opaque, rowId);
    // The queued call holds a weak pointer, so it does not keep the connection alive. If the
    // connection is gone by the time the call runs, nothing is sent.
    std::weak_ptr<FrontendConnectionInterface> weak = frontendConnection_;
    // Queued with the connection as context, so the send runs on the connection's own thread and
    // this method does not wait for it.
    QMetaObject::invokeMethod(
        frontendConnection_.get(),
        [weak, opaque, report] {
            if (const auto connection = weak.lock()) {
                connection->sendMessagingErrorInfo(opaque, report);
            }
        },
        Qt::QueuedConnection);
}

void ErrorsReportsApi::fetch() {
    const QList<CachedRequest> rows = cachedRequestsStorage_->getRequestsByTag(kTag);
    // Rows still awaiting an answer are skipped, so a repeated fetch does not send them twice.
    // With rows 5, 6 and 7 stored and row 6 in flight, 5 and 7 are sent.
    const QList<qint64> sending = inFlight_.values();
    for (const CachedRequest& row : rows) {
        if (sending.contains(row.id)) {
            continue;
        }
        MessagingErrorInfo report;
        QDataStream in(row.request);
        // Must match the version used in reportError, or the fields would be decoded differently
        // from how they were written.
        in.setVersion(kStreamVersion);
        in >> report;
        send(row.id, report);
    }
}

// Login and client settings arrive separately, and both handlers call this. Whichever comes second
// finds both flags set and starts the fetch; the earlier call does nothing.
void ErrorsReportsApi::fetchIfAllowed() {
    if (online_ && allowedThisSession_) {
        fetch();
    }
}

void ErrorsReportsApi::onSendMessagingErrorInfoResult(qulonglong opaqueData, qulonglong result) {
    const auto it = inFlight_.find(opaqueData);
    // A reply whose opaque is not recorded here, including a repeated one, is ignored.
    if (it == inFlight_.end()) {
        return;
    }
    // Copied out first, because the erase invalidates the iterator.
    const qint64 rowId = *it;
    inFlight_.erase(it);
    if (result == 0) {
        cachedRequestsStorage_->removeRequestById(rowId);
        // Rows that were stored while offline, or before the program was restarted, have no entry
        // here. They are deleted like the others but not announced.
        if (const std::shared_ptr<MessagingErrorInfo> report = pendingReports_.take(rowId)) {
            emit callbackErrorReportSended(*report);
        }
        return;
    }
    // The failure lies in the connection, not the report, so the row and its pending entry stay.
    // With the in-flight entry already removed, the next fetch picks the row up again.
    if (isConnectionResult(result)) {
        qCDebug(lcErrorsReports).noquote()
            << objectName() << "onSendMessagingErrorInfoResult" << Qt::hex << result;
        return;
    }
    // The server saw the report and refused it: sending it again would be refused again.
    qCWarning(lcErrorsReports).noquote()
        << objectName() << "report refused by the server, dropped:" << Qt::hex << result;
    // Both the row and the remembered report go, and no signal is emitted for a refusal.
    cachedRequestsStorage_->removeRequestById(rowId);
    pendingReports_.remove(rowId);
}

void ErrorsReportsApi::onConnectionStateChanged(
    FrontendConnectionInterface::ConnectionState state) {
    // Of the states, just this login and Disconnected change anything; the others leave the flags
    // as they are.
    if (state == FrontendConnectionInterface::LoggedInByCertificate) {
        online_ = true;
        fetchIfAllowed();
    } else if (state == FrontendConnectionInterface::Disconnected) {
        online_ = false;
        // The next session has to receive its own settings before stored rows go out.
        // errorReportsAllowed_ is left alone, so new reports are still stored meanwhile.
        allowedThisSession_ = false;
    }
}

void ErrorsReportsApi::onOnlineStatusChanged(int status) {
    // Zero is treated like a disconnect. Other values do not set online_, which is left to the
    // certificate login.
    if (status == 0) {
        online_ = false;
        allowedThisSession_ = false;
    }
}

void ErrorsReportsApi::onClientSettingsResult(QMap<QString, QString> clientSettings, uchar,
                                              qulonglong, bool) {
    // A missing or non-true value leaves the flag as it was.
    if (isTrue(clientSettings, QStringLiteral("isContactsImportReportsEnabled"))) {
        contactsImportReportsEnabled_ = true;
    }
    if (isTrue(clientSettings, QStringLiteral("isErrorReportsAllowed"))) {
        errorReportsAllowed_ = true;
        allowedThisSession_ = true;
        // Emitted after the flags are set, so a listener that reports an error straight from its
        // slot is not turned away.
        emit callbackErrorsReportsAllowed();
        fetchIfAllowed();
    }
}

// ---- Report operations ------------------------------------------------------------------------

void ErrorsReportsApi::reportLocalStorageSqlError(QByteArray senderHash, qulonglong senderDevHash,
                                                  qulonglong senderMessageId,
                                                  QByteArray recieverHash, qlonglong gchatId,
                                                  QString errorText) {
    MessagingErrorInfo report = newReport(MessagingErrorInfo::LocalStorageSqlError);
    report.senderHash = senderHash;
    // The record holds signed numbers. The cast keeps all 64 bits, so values above
    // 9223372036854775807 turn negative: 18446744073709551615 becomes -1, and casting back
    // restores it.
    report.senderDevHash = qint64(senderDevHash);
    report.senderMessageId = qint64(senderMessageId);
    report.recieverHash = recieverHash;
    report.gchatId = gchatId;
    report.errorText = errorText;
    reportError(report);
}

void ErrorsReportsApi::reportFieldsValidationError(QByteArray senderHash, qulonglong senderDevHash,
                                                   qulonglong senderMessageId,
                                                   QByteArray recieverHash, qlonglong gchatId,
                                                   QString errorText) {
    MessagingErrorInfo report = newReport(MessagingErrorInfo::FieldsValidationError);
    report.senderHash = senderHash;
    report.senderDevHash = qint64(senderDevHash);
    report.senderMessageId = qint64(senderMessageId);
    report.recieverHash = recieverHash;
    report.gchatId = gchatId;
    report.errorText = errorText;
    reportError(report);
}

void ErrorsReportsApi::reportGetEncryptionCertsError(QString errorText, QByteArray senderHash,
                                                     QByteArray recieverHash, qlonglong gchatId) {
    // No message id or device hash is among the arguments, so those fields keep their defaults.
    MessagingErrorInfo report = newReport(MessagingErrorInfo::GetEncryptionCertsError);
    report.errorText = errorText;
    report.senderHash = senderHash;
    report.recieverHash = recieverHash;
    report.gchatId = gchatId;
    reportError(report);
}

void ErrorsReportsApi::reportDownloadError(QString errorText, QByteArray senderHash,
                                           qulonglong senderMessageId, QByteArray recieverHash,
                                           qlonglong gchatId, qulonglong fname, uint blockIndex) {
    MessagingErrorInfo report = newReport(MessagingErrorInfo::DownloadError);
    report.errorText = errorText;
    report.senderHash = senderHash;
    report.senderMessageId = qint64(senderMessageId);
    report.recieverHash = recieverHash;
    report.gchatId = gchatId;
    report.fname = qint64(fname);
    // Block indexes up to 2147483647 keep their value; 4294967295 would be stored as -1.
    report.blockIndex = qint32(blockIndex);
    reportError(report);
}

void ErrorsReportsApi::reportUploadError(QString errorText, QByteArray senderHash,
                                         qulonglong senderMessageId, QByteArray recieverHash,
                                         qlonglong gchatId) {
    MessagingErrorInfo report = newReport(MessagingErrorInfo::UploadError);
    report.errorText = errorText;
    report.senderHash = senderHash;
    report.senderMessageId = qint64(senderMessageId);
    report.recieverHash = recieverHash;
    report.gchatId = gchatId;
    reportError(report);
}

void ErrorsReportsApi::reportEncryptionError(QString errorText, QByteArray senderHash,
                                             qulonglong senderMessageId, QByteArray recieverHash,
                                             qlonglong gchatId, QString jsonDebugData) {
    MessagingErrorInfo report = newReport(MessagingErrorInfo::EncryptionError);
    report.errorText = errorText;
    report.senderHash = senderHash;
    report.senderMessageId = qint64(senderMessageId);
    report.recieverHash = recieverHash;
    report.gchatId = gchatId;
    report.debugDataJson = jsonDebugData;
    reportError(report);
}

// The server files decryption failures with the download ones.
void ErrorsReportsApi::reportDecryptionError(QString errorText, QByteArray senderHash,
                                             qulonglong senderMessageId, QByteArray recieverHash,
                                             qlonglong gchatId, qulonglong fname,
                                             QString jsonDebugData) {
    // The type alone therefore does not separate the two kinds. Reports made here carry the debug
    // JSON and leave blockIndex unset, while reportDownloadError does the opposite.
    MessagingErrorInfo report = newReport(MessagingErrorInfo::DownloadError);
    report.errorText = errorText;
    report.senderHash = senderHash;
    report.senderMessageId = qint64(senderMessageId);
    report.recieverHash = recieverHash;
    report.gchatId = gchatId;
    report.fname = qint64(fname);
    report.debugDataJson = jsonDebugData;
    reportError(report);
}

void ErrorsReportsApi::reportContactsImportRequest(QString sessionId, int visibleContactsCount,
                                                   int contactsForImportCount,
                                                   int normalizedPhonesCount) {
    // The change of thread comes before the flag is read, because contactsImportReportsEnabled_ is
    // a plain bool written on the component's thread.
    if (QThread::currentThread() != thread()) {
        postMemCall(this, &ErrorsReportsApi::reportContactsImportRequest, sessionId,
                    visibleContactsCount, contactsForImportCount, normalizedPhonesCount);
        return;
    }
    // Import reports pass two gates: this flag, and errorReportsAllowed_ inside reportError.
    // Either one being off drops the report.
    if (!contactsImportReportsEnabled_) {
        return;
    }
    MessagingErrorInfo report = newReport(MessagingErrorInfo::ContactsImportRequest);
    // The counts travel as text and have no fields of their own. Session 17 with 250, 200 and 180
    // gives "session id: 17, visible contacts count: 250, contacts for import count: 200,
    // normalized phones count: 180".
    report.errorText = QStringLiteral(
                           "session id: %1, visible contacts count: %2, contacts for "
                           "import count: %3, normalized phones count: %4")
                           .arg(sessionId)
                           .arg(visibleContactsCount)
                           .arg(contactsForImportCount)
                           .arg(normalizedPhonesCount);
    reportError(report);
}

void ErrorsReportsApi::reportContactsImportResult(QString sessionId, int visibleContactsCount,
                                                  int importedContactsCount,
                                                  int potentialContactsCount) {
    // Posting keeps the calls in order, so a request and its result reported from one thread are
    // stored in that order.
    if (QThread::currentThread() != thread()) {
        postMemCall(this, &ErrorsReportsApi::reportContactsImportResult, sessionId,
                    visibleContactsCount, importedContactsCount, potentialContactsCount);
        return;
    }
    if (!contactsImportReportsEnabled_) {
        return;
    }
    MessagingErrorInfo report = newReport(MessagingErrorInfo::ContactsImportResult);
    report.errorText = QStringLiteral(
                           "session id: %1, visible contacts count: %2, imported "
                           "contacts count %3, potential contacts count: %4")
                           .arg(sessionId)
                           .arg(visibleContactsCount)
                           .arg(importedContactsCount)
                           .arg(potentialContactsCount);
    reportError(report);
}

void ErrorsReportsApi::reportContactsImportError(QString sessionId, QString errorText) {
    if (QThread::currentThread() != thread()) {
        postMemCall(this, &ErrorsReportsApi::reportContactsImportError, sessionId, errorText);
        return;
    }
    // Checked after the hop, so the flag's value when the posted call runs is what decides, not
    // its value when the error occurred.
    if (!contactsImportReportsEnabled_) {
        return;
    }
    MessagingErrorInfo report = newReport(MessagingErrorInfo::ContactsImportError);
    // One step: a "%1" inside the session id must not be filled by the error text.
    report.errorText = QStringLiteral("session id: %1, error: %2").arg(sessionId, errorText);
    reportError(report);
}
