/*
 * Uploads the dumps in the crash directory over HTTPS. checkCrashes() only posts a scan to the
 * diagnostics thread; the scan sends one request per dump, and each reply comes back through that
 * thread's event loop, where success deletes the dump and failure leaves it for a later scan.
 * Directory and endpoint are process-wide settings behind one mutex, and the callbacks hold weak
 * references, so pending work does not keep a reporter alive.
 */
#include "core/crashreporter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include "core/utils/cdebugtools.h"
#include "core/utils/core_config.h"
#include "core/utils/postcall.h"
#include "core/utils/safeqthread.h"
#include "core/versionutils.h"

// The diagnostics' own category: crash checks log beside the log writer.
Q_DECLARE_LOGGING_CATEGORY(lcDebugTools)

namespace {

struct CrashSettings {
    QMutex lock;
    QString crashesPath;
    CrashReportEndpoint endpoint;
};

// Built on first use with thread-safe initialisation, so the accessors work at any point of static
// initialisation.
CrashSettings& crashSettings() {
    static CrashSettings settings;
    return settings;
}

}  // namespace

void weAreCrashed(const QString&) {}

CrashReporter::CrashReporter(const std::shared_ptr<CDebugTools>& diagnostics)
    : diagnostics_(diagnostics) {}

CrashReporter::~CrashReporter() {
    if (!network_) {
        return;
    }
    // The manager and its pending replies belong to the diagnostics thread: they go with its
    // event loop, or at once when that loop has ended. Even on that thread the deletion waits
    // for the loop: the last owner may let go inside a reply's finished handler, and deleting
    // the manager there would delete the emitting reply under it. A deletion posted while the
    // thread is ending may never be delivered; the thread's control object, the manager's
    // parent, then frees it when the thread object goes.
    if (network_->thread()->isRunning()) {
        network_->deleteLater();
    } else {
        delete network_;
    }
}

QString CrashReporter::crashesPath() {
    CrashSettings& s = crashSettings();
    QMutexLocker locker(&s.lock);
    return s.crashesPath;
}

void CrashReporter::setCrashesPath(const QString& path) {
    CrashSettings& s = crashSettings();
    QMutexLocker locker(&s.lock);
    s.crashesPath = path;
}

CrashReportEndpoint CrashReporter::endpoint() {
    CrashSettings& s = crashSettings();
    QMutexLocker locker(&s.lock);
    return s.endpoint;
}

void CrashReporter::setEndpoint(const CrashReportEndpoint& endpoint) {
    CrashSettings& s = crashSettings();
    QMutexLocker locker(&s.lock);
    // All three fields change under one lock, so a reader cannot get the address of one endpoint
    // with the key of another.
    s.endpoint = endpoint;
}

QUrl CrashReporter::requestUrl(const CrashReportEndpoint& endpoint) {
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    // Strict parsing makes the URL invalid on a malformed address, and an empty one leaves the
    // host empty; scan() tests for both. Project "7" gives the path "/api/7/minidump".
    url.setAuthority(endpoint.address, QUrl::StrictMode);
    url.setPath(QStringLiteral("/api/") + endpoint.project + QStringLiteral("/minidump"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("sentry_key"), endpoint.key);
    url.setQuery(query);
    return url;
}

void CrashReporter::checkCrashes() {
    qCDebug(lcDebugTools) << "BreakPad: checkCrashes";
    if (crashesPath().isEmpty()) {
        return;
    }
    qCDebug(lcDebugTools) << "BreakPad: posting";
    // Empty unless a shared pointer owns the reporter: the lock below then fails and no scan runs.
    std::weak_ptr<CrashReporter> weak = weak_from_this();
    postCallInThread(
        diagnostics_ ? diagnostics_->logThread() : nullptr,
        [weak]() {
            // The strong reference lasts through the scan, so an owner letting go meanwhile cannot
            // destroy the reporter under it.
            if (const auto self = weak.lock()) {
                self->scan();
            }
        },
        std::string());
}

// Runs on the diagnostics thread.
void CrashReporter::scan() {
    const QString path = crashesPath();
    const QStringList dumps =
        QDir(path).entryList({QStringLiteral("*.dmp")},
                             QDir::Files | QDir::NoSymLinks | QDir::NoDotAndDotDot, QDir::Unsorted);
    qCDebug(lcDebugTools).noquote() << QStringLiteral("BreakPad: Scanning: ") + path;

    // Read once per scan: an endpoint set meanwhile applies from the next scan.
    const QUrl url = requestUrl(endpoint());
    if (!url.isValid() || url.host().isEmpty()) {
        // Retrying cannot help until the service is configured.
        qCWarning(lcDebugTools) << "BreakPad: no crash-report service configured";
        crashCheck_.store(false);
        return;
    }
    const QSslConfiguration ssl = Config::getSslConfiguration(url);
    const QByteArray release = QByteArrayLiteral("{\"release\":\"") +
                               CoreApi::VersionUtils::getVersionString().toUtf8() +
                               QByteArrayLiteral("\"}");

    std::weak_ptr<CrashReporter> weak = weak_from_this();
    for (const QString& name : dumps) {
        qCDebug(lcDebugTools).noquote() << QStringLiteral("BreakPad: Found dump file: ") + name;
        const QString dumpPath = path + QLatin1Char('/') + name;
        qCWarning(lcDebugTools).noquote() << QStringLiteral("BreakPad: Sending dump file: ") + name;

        QFile file(dumpPath);
        // A dump that cannot be opened is skipped and does not itself cause a retry.
        if (!file.exists() || !file.open(QIODevice::ReadOnly)) {
            qCWarning(lcDebugTools) << "Can't process crash file";
            continue;
        }

        auto* body = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        QHttpPart dump;
        dump.setHeader(QNetworkRequest::ContentTypeHeader,
                       QStringLiteral("application/octet-stream"));
        // baseName() cuts at the first dot: "ab12.dmp" is announced as "ab12".
        dump.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"upload_file_minidump\"; filename=\"%1\"")
                           .arg(QFileInfo(name).baseName()));
        dump.setRawHeader(QByteArrayLiteral("Content-Transfer-Encoding"),
                          QByteArrayLiteral("binary"));
        // The part holds the bytes itself, so the file can close at the end of this iteration
        // while the upload still runs.
        dump.setBody(file.readAll());
        body->append(dump);

        QHttpPart sentry;
        sentry.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        sentry.setHeader(QNetworkRequest::ContentDispositionHeader,
                         QStringLiteral("form-data; name=\"sentry\""));
        sentry.setBody(release);
        body->append(sentry);

        QNetworkRequest request(url);
        request.setSslConfiguration(ssl);
        if (!network_) {
            // Made here, on the diagnostics thread, only when there is something to send.
            network_ = new QNetworkAccessManager(diagnostics_->logThread()->controlObj());
        }
        QNetworkReply* reply = network_->post(request, body);
        // The body is read while the request is being sent, so it must live as long as the reply;
        // as its child it is freed with it.
        body->setParent(reply);

        connectOnce(
            reply, &QNetworkReply::finished, reply,
            [weak, reply, dumpPath]() {
                if (const auto self = weak.lock()) {
                    self->onUploadFinished(reply, dumpPath);
                }
                // Outside the condition, so the reply and its body are freed even when the
                // reporter is gone; deferred because the reply is still emitting its signal.
                reply->deleteLater();
            },
            Qt::DirectConnection);
    }
    // Replies finish through this thread's event loop, thus after this function returns, so the
    // first failure among them finds the flag cleared and can schedule a retry.
    crashCheck_.store(false);
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

// Runs on the diagnostics thread.
void CrashReporter::onUploadFinished(QNetworkReply* reply, const QString& dumpPath) {
    if (reply->error() != QNetworkReply::NoError) {
        // With two failures out of three uploads, the first exchange returns false and schedules a
        // check; the second returns true and stops here. The next scan finds both dumps, which are
        // still on disk.
        if (crashCheck_.exchange(true)) {
            return;
        }
        qCWarning(lcDebugTools) << "BreakPad: schedule restart";
        std::weak_ptr<CrashReporter> weak = weak_from_this();
        QTimer::singleShot(kRetryDelayMs, Qt::CoarseTimer, diagnostics_->logThread(), [weak]() {
            if (const auto self = weak.lock()) {
                // checkCrashes() posts the scan itself, so the thread on which the timer fires
                // does not matter.
                self->checkCrashes();
            }
        });
        return;
    }
    qCWarning(lcDebugTools).noquote() << QStringLiteral("BreakPad: successfully sent: ") + dumpPath;
    QFile::remove(dumpPath);
}
