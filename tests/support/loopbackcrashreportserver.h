#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QSet>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTcpServer>

class QSslSocket;

// A stand-in of the hosted crash-report service on 127.0.0.1 over TLS 1.3. It takes minidump
// uploads as the real service does: POST to "/api/<project>/minidump" with the project's key as
// "sentry_key", a multipart/form-data body with the dump in the part "upload_file_minidump".
// Anything else is refused with 403 or 400. A test can make accepted uploads fail with 500.
class LoopbackCrashReportServer : public QTcpServer {
    Q_OBJECT
public:
    struct Part {
        // Header names in lower case.
        QMap<QByteArray, QByteArray> headers;
        QByteArray body;
    };
    struct Upload {
        QByteArray method;
        QByteArray target;  // path and query as sent
        QMap<QByteArray, QByteArray> headers;
        QList<Part> parts;
        int status = 0;
        qint64 receivedAtMs = 0;  // since the server was made
        // The file name of the part "upload_file_minidump"; empty when there is none.
        QString dumpName() const;
    };

    LoopbackCrashReportServer(const QByteArray& certificateChainPem, const QByteArray& keyPem,
                              const QString& project, const QString& key,
                              QObject* parent = nullptr);
    ~LoopbackCrashReportServer() override;

    bool listenOnLoopback();
    // "127.0.0.1:<port>", the address a client configures.
    QString address() const;

    // The next count well-formed uploads are answered with 500.
    void failNext(int count) { failNext_ = count; }
    // Well-formed uploads of dumps with these file names are answered with 500.
    void failDumps(const QSet<QString>& names) { failDumps_ = names; }

    const QList<Upload>& uploads() const { return uploads_; }
    // Milliseconds since the server was made.
    qint64 elapsedMs() const { return clock_.elapsed(); }

    // Splits a multipart body; empty when the boundary is not found.
    static QList<Part> parseMultipart(const QByteArray& contentType, const QByteArray& body);

signals:
    void uploadReceived();

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void onReadable(QSslSocket* socket);
    int judge(const Upload& upload) const;

    QList<QSslCertificate> chain_;
    QSslKey key_;
    QString project_;
    QString projectKey_;
    int failNext_ = 0;
    QSet<QString> failDumps_;
    QList<Upload> uploads_;
    QElapsedTimer clock_;
};
