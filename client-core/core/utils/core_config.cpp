#include "core_config.h"

#include <sys/ioctl.h>

#include <QDateTime>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QSslCertificate>
#include <QSslCipher>
#include <QSslConfiguration>
#include <QSslEllipticCurve>
#include <QTcpSocket>
#include <QUrl>
#include <optional>

#include "deploymentdefaults.h"

Q_LOGGING_CATEGORY(lcConfig, "c.other.  ")

namespace {

constexpr int kDefaultFrontendPort = 1443;

struct Ticket {
    QByteArray ticket;
    QDateTime validTill;

    bool isValidNow() const {
        return validTill.isValid() && QDateTime::currentDateTimeUtc() < validTill;
    }
};

// Everything below is guarded by the one mutex of Config.
struct ConfigState {
    QMutex mutex;
    ServiceDeployment deployment = ServiceDeployment::builtIn();
    Ticket frontend;
    Ticket smApi;
    Config::VerificationMode verificationMode = Config::Verify;
    std::optional<QSslConfiguration> system;
    std::optional<QSslConfiguration> internal;
};

ConfigState& state() {
    static ConfigState s;
    return s;
}

QSslConfiguration constructInternalConfiguration(const QByteArray& rootPem) {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // Only the service's own root: the system's authorities are not trusted for its hosts. An
    // empty list trusts nothing (Qt loads no system roots once the list was set).
    config.setCaCertificates(QSslCertificate::fromData(rootPem, QSsl::Pem));
    config.setSslOption(QSsl::SslOptionDisableSessionTickets, false);
    config.setSslOption(QSsl::SslOptionDisableSessionPersistence, false);
    config.setSslOption(QSsl::SslOptionDisableSessionSharing, false);
    QList<QSslCipher> ciphers;
    for (const char* name : {"TLS_AES_128_GCM_SHA256", "TLS_AES_256_GCM_SHA384"}) {
        const QSslCipher cipher(QString::fromLatin1(name));
        if (!cipher.isNull()) {
            ciphers.append(cipher);
        }
    }
    config.setCiphers(ciphers);
    // Qt keeps its default suites for older protocols when only TLS 1.3 suites are given, so
    // the protocol itself is pinned too.
    config.setProtocol(QSsl::TlsV1_3OrLater);
    config.setEllipticCurves({QSslEllipticCurve::fromShortName(QStringLiteral("prime256v1"))});
    return config;
}

// Callers hold the mutex.
QSslConfiguration& internalLocked(ConfigState& s) {
    if (!s.internal) {
        s.internal = constructInternalConfiguration(s.deployment.rootCertificate);
    }
    return *s.internal;
}

QSslConfiguration& systemLocked(ConfigState& s) {
    if (!s.system) {
        s.system = QSslConfiguration::defaultConfiguration();
    }
    return *s.system;
}

QSslConfiguration internalWithTicket(const Ticket ConfigState::*which) {
    ConfigState& s = state();
    QMutexLocker lock(&s.mutex);
    // A copy: a ticket is offered only on the connection that received it, never to another
    // host through the shared configuration.
    QSslConfiguration config = internalLocked(s);
    const Ticket& ticket = s.*which;
    if (ticket.isValidNow()) {
        config.setSessionTicket(ticket.ticket);
    }
    return config;
}

bool hostMatchesDomain(const QString& host, const QString& domain) {
    if (domain.isEmpty() || host.size() < domain.size()) {
        return false;
    }
    if (host.size() == domain.size()) {
        return host.compare(domain, Qt::CaseInsensitive) == 0;
    }
    return host.endsWith(domain, Qt::CaseInsensitive) &&
           host.at(host.size() - domain.size() - 1) == QLatin1Char('.');
}

}  // namespace

ServiceDeployment ServiceDeployment::builtIn() {
    ServiceDeployment d;
    d.frontendHost = QString::fromUtf8(nuvaro::deployment::kFrontendHost);
    d.mainDomain = QString::fromUtf8(nuvaro::deployment::kMainDomain);
    d.publicDomain = QString::fromUtf8(nuvaro::deployment::kPublicDomain);
    d.developmentDomain = QString::fromUtf8(nuvaro::deployment::kDevelopmentDomain);
    d.rootCertificate =
        QByteArray::fromRawData(nuvaro::deployment::kRootCertificatePem,
                                int(sizeof(nuvaro::deployment::kRootCertificatePem) - 1));
    return d;
}

QString Config::serverEntryPoint() {
    const QByteArray configured = qgetenv("NUVARO_TEST_FORCE_TEST_SERVERS");
    if (!configured.isEmpty()) {
        const int zero = configured.indexOf('\0');
        const QString host = QString::fromUtf8(zero < 0 ? configured : configured.left(zero));
        if (!host.isEmpty()) {
            qCDebug(lcConfig).noquote() << "serverEntryPoint"
                                        << "using configured server address: " << host;
            return host;
        }
    }
    ConfigState& s = state();
    QMutexLocker lock(&s.mutex);
    return s.deployment.frontendHost;
}

int Config::serverEntryPort() {
    bool ok = false;
    // Base 0: decimal, 0x hexadecimal or leading-zero octal.
    const int port = qgetenv("NUVARO_TEST_FORCE_TEST_PORT").trimmed().toInt(&ok, 0);
    if (ok && port >= 1 && port <= 65534) {
        return port;
    }
    return kDefaultFrontendPort;
}

bool Config::reconnectEnabled() {
    return true;
}

QString Config::internalScheme() {
    return QStringLiteral("nuvaro");
}

QString Config::internalUrlPrefix() {
    static const QString prefix = internalScheme() + QLatin1Char(':');
    return prefix;
}

bool Config::useInternalSslConfigurationForS3() {
    return false;
}

void Config::setSslVerificationMode(VerificationMode mode) {
    ConfigState& s = state();
    QMutexLocker lock(&s.mutex);
    s.verificationMode = mode;
}

bool Config::sslVerificationEnabled() {
    ConfigState& s = state();
    QMutexLocker lock(&s.mutex);
    return s.verificationMode == Verify;
}

QByteArray Config::rootCertificate() {
    ConfigState& s = state();
    QMutexLocker lock(&s.mutex);
    return s.deployment.rootCertificate;
}

void Config::setRootSslCertificates(const QList<QSslCertificate>& certificates) {
    if (certificates.isEmpty()) {
        return;
    }
    ConfigState& s = state();
    QMutexLocker lock(&s.mutex);
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    QList<QSslCertificate> authorities = certificates;
    authorities.append(QSslCertificate::fromData(s.deployment.rootCertificate, QSsl::Pem));
    config.setCaCertificates(authorities);
    s.system = config;
}

void Config::setTlsTicketFrontend(const QByteArray& ticket, const QDateTime& validTill) {
    ConfigState& s = state();
    QMutexLocker lock(&s.mutex);
    s.frontend = Ticket{ticket, validTill};
}

void Config::setTlsTicketSMApi(const QByteArray& ticket, const QDateTime& validTill) {
    ConfigState& s = state();
    QMutexLocker lock(&s.mutex);
    s.smApi = Ticket{ticket, validTill};
}

bool Config::isServiceHost(const QString& host) {
    ConfigState& s = state();
    QMutexLocker lock(&s.mutex);
    const ServiceDeployment& d = s.deployment;
    return hostMatchesDomain(host, d.publicDomain) ||
           hostMatchesDomain(host, d.developmentDomain) || hostMatchesDomain(host, d.mainDomain);
}

QSslConfiguration Config::getSslConfiguration(const QString& host) {
    return isServiceHost(host) ? getInternalConfiguration() : getSystemConfiguration();
}

QSslConfiguration Config::getSslConfiguration(const QUrl& url) {
    return getSslConfiguration(url.host(QUrl::FullyDecoded));
}

QSslConfiguration Config::getSslConfigurationFrontend() {
    return internalWithTicket(&ConfigState::frontend);
}

QSslConfiguration Config::getSslConfigurationSMApi() {
    return internalWithTicket(&ConfigState::smApi);
}

ServiceDeployment Config::deployment() {
    ConfigState& s = state();
    QMutexLocker lock(&s.mutex);
    return s.deployment;
}

void Config::setDeployment(const ServiceDeployment& deployment) {
    ConfigState& s = state();
    QMutexLocker lock(&s.mutex);
    s.deployment = deployment;
    s.internal.reset();
}

QSslConfiguration getSystemConfiguration() {
    ConfigState& s = state();
    QMutexLocker lock(&s.mutex);
    return systemLocked(s);
}

QSslConfiguration getInternalConfiguration() {
    ConfigState& s = state();
    QMutexLocker lock(&s.mutex);
    return internalLocked(s);
}

namespace CoreApi {

int getSocketOutputQueueSize(QTcpSocket* socket) {
    int queued = 0;
    if (socket == nullptr) {
        return queued;
    }
    const qintptr descriptor = socket->socketDescriptor();
    if (descriptor < 0 || ::ioctl(int(descriptor), TIOCOUTQ, &queued) != 0) {
        return 0;
    }
    return queued;
}

}  // namespace CoreApi
