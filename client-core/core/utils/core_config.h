#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

class QDateTime;
class QSslCertificate;
class QSslConfiguration;
class QTcpSocket;
class QUrl;

// The service a build talks to. The defaults come from the build's deployment settings;
// tests and special deployments replace them at run time with Config::setDeployment.
struct ServiceDeployment {
    QString frontendHost;
    QString mainDomain;
    QString publicDomain;
    QString developmentDomain;
    // PEM of the service's root certification authority: the only trust anchor for its hosts.
    QByteArray rootCertificate;

    static ServiceDeployment builtIn();
};

// Process-wide connection settings of the core. Static only; thread-safe.
class Config {
public:
    // Certificate verification is always on: there is no mode that turns it off.
    enum VerificationMode : int { Verify = 0 };

    Config() = delete;

    static QString serverEntryPoint();
    static int serverEntryPort();
    static bool reconnectEnabled();
    static QString internalScheme();
    static QString internalUrlPrefix();
    static bool useInternalSslConfigurationForS3();

    static void setSslVerificationMode(VerificationMode mode);
    static bool sslVerificationEnabled();

    static QByteArray rootCertificate();
    static void setRootSslCertificates(const QList<QSslCertificate>& certificates);

    static void setTlsTicketFrontend(const QByteArray& ticket, const QDateTime& validTill);
    static void setTlsTicketSMApi(const QByteArray& ticket, const QDateTime& validTill);

    // The pinned internal configuration for the service's own hosts (never with a session
    // ticket), the system configuration for any other host.
    static QSslConfiguration getSslConfiguration(const QString& host);
    static QSslConfiguration getSslConfiguration(const QUrl& url);
    // The internal configuration with the ticket of that connection while it is valid.
    static QSslConfiguration getSslConfigurationFrontend();
    static QSslConfiguration getSslConfigurationSMApi();

    // True when host is one of the service's domains or a name below one of them
    // (case-insensitive, on a label boundary).
    static bool isServiceHost(const QString& host);

    static ServiceDeployment deployment();
    // Replaces the deployment settings; the internal configuration is rebuilt from them.
    static void setDeployment(const ServiceDeployment& deployment);
};

QSslConfiguration getSystemConfiguration();
QSslConfiguration getInternalConfiguration();

namespace CoreApi {
// Bytes written to the socket that the kernel has not sent yet; 0 when unknown.
int getSocketOutputQueueSize(QTcpSocket* socket);
}  // namespace CoreApi
