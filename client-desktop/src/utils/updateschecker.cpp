/*
 * Fetches a JSON update document, compares its build number for this platform with the running one
 * and, when it is greater, fetches the changelog and then announces the result. Control passes
 * from one step to the next through the finished signals of the replies, and both requests go
 * through get(), which sets the timeout and the size limit. The new data travels as a local Offer
 * and replaces offer_ only in publish(), so a check that fails or finds nothing newer leaves the
 * getters and hasNewVersion_ as they were and emits no signal.
 */
#include "utils/updateschecker.h"

#include <QDesktopServices>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include "platform/appinfo.h"

namespace {

// The QtWarningMsg threshold keeps the qCDebug lines below silent unless logging rules enable
// them.
Q_LOGGING_CATEGORY(lcUpdatesChecker, "app.updateschecker", QtWarningMsg)

const QString kPlatformKey = QStringLiteral("linux64");
// Neither the document nor a changelog comes near this; a larger body is refused unread.
constexpr qint64 kMaxBodyBytes = 1024 * 1024;
// Dynamic property that carries the size from the progress handler in get() to refusedForSize();
// the error of an aborted reply does not tell why it was aborted.
const char kRefusedSizeProperty[] = "refusedSize";

// The document itself is unsigned: only web addresses are fetched or opened, plain http only on
// this machine (tests and local stand-ins).
bool isWebUrl(const QUrl& url) {
    // A relative address such as "notes.txt" parses as valid but has no host, so it stops here.
    if (!url.isValid() || url.host().isEmpty()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) {
        return true;
    }
    if (scheme != QLatin1String("http")) {
        return false;
    }
    const QString host = url.host();
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
           QHostAddress(host).isLoopback();
}

// Logs a body refused for its size.
bool refusedForSize(QNetworkReply* reply) {
    const QVariant size = reply->property(kRefusedSizeProperty);
    if (size.isValid()) {
        qCWarning(lcUpdatesChecker) << "Failed to check for updates: " << size.toLongLong();
    }
    return size.isValid();
}

// The body of a finished reply, or nothing (logged) when the request failed or the body was
// refused for its size.
std::optional<QByteArray> readBody(QNetworkReply* reply) {
    // Must come before the error check: a refused reply was aborted and has an error too, so it
    // would be logged as a mere cancellation.
    if (refusedForSize(reply)) {
        return std::nullopt;
    }
    if (reply->error() != QNetworkReply::NoError) {
        qCWarning(lcUpdatesChecker) << "Failed to check for updates: " << reply->error();
        return std::nullopt;
    }
    return reply->readAll();
}

}  // namespace

UpdatesChecker::UpdatesChecker(QObject* parent)
    : QObject(parent), manager_(new QNetworkAccessManager(this)) {}

std::optional<UpdatesChecker::Offer> UpdatesChecker::readOffer(const QByteArray& document) {
    QJsonParseError parseError;
    const QJsonDocument json = QJsonDocument::fromJson(document, &parseError);
    if (json.isNull()) {
        qCWarning(lcUpdatesChecker)
            << "Failed to parse update check JSON:" << parseError.errorString();
        return std::nullopt;
    }
    // A document whose top level is an array gives an empty object here and fails the platform
    // lookup.
    const QJsonObject platforms = json.object();
    if (!platforms.contains(kPlatformKey)) {
        qCWarning(lcUpdatesChecker)
            << "Warning: OS " << kPlatformKey << "was not found in update JSON!";
        return std::nullopt;
    }
    const QJsonObject platform = platforms.value(kPlatformKey).toObject();
    if (!platform.contains(QLatin1String("buildVersion"))) {
        qCWarning(lcUpdatesChecker) << "ERROR: invalid update JSON format";
        return std::nullopt;
    }
    Offer offer;
    // toInt() gives 0 for anything but a whole number, so a build number written as text, "120",
    // counts as 0.
    offer.buildVersion = platform.value(QLatin1String("buildVersion")).toInt();
    offer.versionString = platform.value(QLatin1String("versionString")).toString();
    offer.downloadUrl = platform.value(QLatin1String("downloadUrl")).toString();
    offer.changelogUrl = platform.value(QLatin1String("changelogUrl")).toString();
    offer.hash = platform.value(QLatin1String("hash")).toString();
    // Going through QVariant accepts an ISO date text, and a size written either as a number or as
    // digits in a string.
    offer.releaseDate = platform.value(QLatin1String("releaseDate")).toVariant().toDateTime();
    offer.sizeInBytes = platform.value(QLatin1String("size")).toVariant().toULongLong();
    return offer;
}

void UpdatesChecker::startCheckForUpdates() {
    static const QUrl url(AppInfo::updateCheckUrl());
    QNetworkReply* reply = get(url);
    // The reply finishes from the event loop, so connecting after the request was sent misses
    // nothing; with this as context, the handler is dropped when the checker is destroyed.
    connect(reply, &QNetworkReply::finished, this, [this, reply]() { onDocumentFinished(reply); });
}

void UpdatesChecker::openDownloadUrl() {
    const QUrl url(offer_.downloadUrl, QUrl::TolerantMode);
    // Before the first offer is published the address is empty, which is no error and is not
    // logged.
    if (url.isEmpty()) {
        return;
    }
    if (!isWebUrl(url)) {
        qCWarning(lcUpdatesChecker) << "openDownloadUrl: not a web address";
        return;
    }
    QDesktopServices::openUrl(url);
}

QNetworkReply* UpdatesChecker::get(const QUrl& url) {
    QNetworkRequest request(url);
    request.setTransferTimeout(transferTimeoutMs_);
    QNetworkReply* reply = manager_->get(request);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        // total is -1 while the length is unknown, so the larger value refuses a declared 5000000
        // bytes at the first progress signal and an undeclared body once more than 1048576 have
        // arrived.
        const qint64 size = qMax(received, total);
        if (size > kMaxBodyBytes && !reply->property(kRefusedSizeProperty).isValid()) {
            // Set before abort(), which makes the reply finish: the finished handlers look for
            // this property.
            reply->setProperty(kRefusedSizeProperty, size);
            reply->abort();
        }
    });
    return reply;
}

void UpdatesChecker::onDocumentFinished(QNetworkReply* reply) {
    // Deletion waits for the event loop, so the reply can still be read below while its own signal
    // is being handled.
    reply->deleteLater();
    const std::optional<QByteArray> body = readBody(reply);
    if (!body || body->isEmpty()) {
        return;
    }
    const std::optional<Offer> offer = readOffer(*body);
    if (!offer) {
        return;
    }
    // With build 120 running, 119 and 120 end here and 121 goes on.
    if (offer->buildVersion <= AppInfo::buildVersion()) {
        qCDebug(lcUpdatesChecker) << "OK: No new updates!";
        return;
    }
    qCDebug(lcUpdatesChecker) << "OK: new version found:" << offer->buildVersion;
    fetchChangelog(*offer);
}

void UpdatesChecker::fetchChangelog(Offer offer) {
    // A changelog that cannot be had leaves the text as it was.
    offer.changelogText = offer_.changelogText;
    const QUrl url(offer.changelogUrl, QUrl::TolerantMode);
    if (!isWebUrl(url)) {
        publish(offer);
        return;
    }
    QNetworkReply* reply = get(url);
    // The lambda owns a copy of the offer, as the caller's is gone by the time the reply finishes;
    // mutable lets it put the changelog text in.
    connect(reply, &QNetworkReply::finished, this, [this, reply, offer]() mutable {
        reply->deleteLater();
        // An oversized changelog is dropped unread; the version is announced all the same.
        if (!refusedForSize(reply) && reply->error() == QNetworkReply::NoError) {
            const QByteArray body = reply->readAll();
            if (!body.isEmpty()) {
                offer.changelogText = QString::fromUtf8(body);
            }
        }
        publish(offer);
    });
}

void UpdatesChecker::publish(const Offer& offer) {
    // Stored before the first signal, so a slot that reads several properties sees one whole
    // offer. The change signals are sent even for values that stayed the same.
    offer_ = offer;
    hasNewVersion_ = true;
    emit newVersionAvailable();
    emit hasNewVersionChanged();
    emit buildVersionChanged();
    emit versionStringChanged();
    emit downloadUrlChanged();
    emit changelogUrlChanged();
    emit changelogTextChanged();
    emit releaseDateChanged();
    emit hashStrChanged();
    emit sizeInBytesChanged();
}
