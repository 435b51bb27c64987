#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QUrl;

// Asks the update-check address whether a newer build exists for this platform and, when one
// does, fetches its changelog and publishes the offer. Nothing is downloaded or installed here:
// openDownloadUrl hands the download page to the desktop. GUI thread only.
class UpdatesChecker : public QObject {
    Q_OBJECT
    Q_PROPERTY(int buildVersion READ buildVersion NOTIFY buildVersionChanged)
    Q_PROPERTY(QString versionString READ versionString NOTIFY versionStringChanged)
    Q_PROPERTY(QString downloadUrl READ downloadUrl NOTIFY downloadUrlChanged)
    Q_PROPERTY(QString changelogUrl READ changelogUrl NOTIFY changelogUrlChanged)
    Q_PROPERTY(QString changelogText READ changelogText NOTIFY changelogTextChanged)
    Q_PROPERTY(QDateTime releaseDate READ releaseDate NOTIFY releaseDateChanged)
    Q_PROPERTY(QString hashStr READ hashStr NOTIFY hashStrChanged)
    Q_PROPERTY(qulonglong sizeInBytes READ sizeInBytes NOTIFY sizeInBytesChanged)
    Q_PROPERTY(bool hasNewVersion READ hasNewVersion NOTIFY hasNewVersionChanged)
public:
    // What the update document offers for this platform.
    struct Offer {
        int buildVersion = 0;
        QString versionString;
        QString downloadUrl;
        QString changelogUrl;
        QString changelogText;
        QDateTime releaseDate;
        QString hash;
        qulonglong sizeInBytes = 0;
    };

    explicit UpdatesChecker(QObject* parent = nullptr);

    int buildVersion() const { return offer_.buildVersion; }
    QString versionString() const { return offer_.versionString; }
    QString downloadUrl() const { return offer_.downloadUrl; }
    QString changelogUrl() const { return offer_.changelogUrl; }
    QString changelogText() const { return offer_.changelogText; }
    QDateTime releaseDate() const { return offer_.releaseDate; }
    QString hashStr() const { return offer_.hash; }
    qulonglong sizeInBytes() const { return offer_.sizeInBytes; }
    bool hasNewVersion() const { return hasNewVersion_; }

    // A request that transfers nothing for this long ends as a network error (30 s unless set).
    void setTransferTimeout(int msecs) { transferTimeoutMs_ = msecs; }

    // The offer for this platform in an update document; logs and gives nothing when the
    // document is no JSON, lacks the platform or its build number.
    static std::optional<Offer> readOffer(const QByteArray& document);

public slots:
    void startCheckForUpdates();
    void openDownloadUrl();

signals:
    void newVersionAvailable();
    void buildVersionChanged();
    void versionStringChanged();
    void downloadUrlChanged();
    void changelogUrlChanged();
    void changelogTextChanged();
    void releaseDateChanged();
    void hashStrChanged();
    void sizeInBytesChanged();
    void hasNewVersionChanged();

private:
    QNetworkReply* get(const QUrl& url);
    void onDocumentFinished(QNetworkReply* reply);
    void fetchChangelog(Offer offer);
    void publish(const Offer& offer);

    QNetworkAccessManager* manager_;
    Offer offer_;
    bool hasNewVersion_ = false;
    int transferTimeoutMs_ = 30000;
};
