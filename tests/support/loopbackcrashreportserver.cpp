/*
 * Plays the receiving end of crash uploads: takes one HTTP request per TLS connection, judges it,
 * answers and closes. incomingConnection() ties each new socket to onReadable(), which runs at
 * each arrival of bytes and starts parsing anew until headers and body are complete. The parts
 * from parseMultipart() are filled in before judge() picks the status, since the verdict depends
 * on the dump's name. Requests that get an answer are recorded, refused ones too, before
 * uploadReceived() is emitted.
 */
#include "loopbackcrashreportserver.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QUrl>
#include <QUrlQuery>

namespace {

// Name of the socket property that holds the bytes received so far, so that each connection has
// its own buffer and it goes with the socket.
const char kBuffer[] = "nuvaroBuffer";

// The name has to follow the start or a semicolon, so asking for "name" in `form-data;
// filename="b.dmp"; name="a"` yields a and not b.dmp. A quoted value may hold semicolons. Latin-1
// both ways keeps the bytes as they came, which lets dumpName() decode them as UTF-8.
QByteArray headerParameter(const QByteArray& value, const QByteArray& name) {
    const QRegularExpression re(QStringLiteral("(?:^|;)\\s*%1=(\"([^\"]*)\"|[^;]*)")
                                    .arg(QRegularExpression::escape(QString::fromLatin1(name))));
    const QRegularExpressionMatch m = re.match(QString::fromLatin1(value));
    if (!m.hasMatch()) {
        return {};
    }
    // Group 2 is the text between quotes. It has length 0 both for `name=""` and for an unquoted
    // value; the leading quote in group 1 tells them apart, so `""` gives an empty value and not
    // two quote characters.
    return (m.capturedLength(2) > 0 || m.captured(1).startsWith(QLatin1Char('"')))
               ? m.captured(2).toLatin1()
               : m.captured(1).trimmed().toLatin1();
}

QMap<QByteArray, QByteArray> parseHeaders(const QList<QByteArray>& lines) {
    QMap<QByteArray, QByteArray> headers;
    for (const QByteArray& line : lines) {
        const int colon = line.indexOf(':');
        // Lines without a colon or with nothing before it are skipped. Of headers with the same
        // name the last one stays.
        if (colon > 0) {
            headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
    }
    return headers;
}

}  // namespace

// The first part with the matching name decides, even if its file name is empty; judge() takes an
// empty result for a missing dump.
QString LoopbackCrashReportServer::Upload::dumpName() const {
    for (const Part& part : parts) {
        const QByteArray disposition = part.headers.value("content-disposition");
        if (headerParameter(disposition, "name") == "upload_file_minidump") {
            return QString::fromUtf8(headerParameter(disposition, "filename"));
        }
    }
    return {};
}

LoopbackCrashReportServer::LoopbackCrashReportServer(const QByteArray& certificateChainPem,
                                                     const QByteArray& keyPem,
                                                     const QString& project, const QString& key,
                                                     QObject* parent)
    : QTcpServer(parent),
      chain_(QSslCertificate::fromData(certificateChainPem, QSsl::Pem)),
      key_(keyPem, QSsl::Ec, QSsl::Pem),
      project_(project),
      projectKey_(key) {
    // A QSslKey read with the wrong algorithm is null, so an RSA key fails the first reading and
    // is read again here.
    if (key_.isNull()) {
        key_ = QSslKey(keyPem, QSsl::Rsa, QSsl::Pem);
    }
    clock_.start();
}

LoopbackCrashReportServer::~LoopbackCrashReportServer() {
    // The sockets are children and would otherwise be deleted by the QObject destructor, after the
    // members of this class are gone. Disconnecting first keeps their last signals from reaching
    // onReadable().
    const QList<QSslSocket*> sockets = findChildren<QSslSocket*>();
    for (QSslSocket* socket : sockets) {
        socket->disconnect();
        delete socket;
    }
}

bool LoopbackCrashReportServer::listenOnLoopback() {
    return listen(QHostAddress::LocalHost, 0);
}

QString LoopbackCrashReportServer::address() const {
    return QStringLiteral("127.0.0.1:%1").arg(serverPort());
}

void LoopbackCrashReportServer::incomingConnection(qintptr descriptor) {
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificateChain(chain_);
    config.setPrivateKey(key_);
    config.setProtocol(QSsl::TlsV1_3OrLater);
    // Clients are not asked for a certificate. The configuration has to be in place before
    // startServerEncryption() begins the handshake.
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    socket->setSslConfiguration(config);
    connect(socket, &QSslSocket::readyRead, this, [this, socket] { onReadable(socket); });
    connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QAbstractSocket::errorOccurred, socket, &QObject::deleteLater);
    socket->startServerEncryption();
}

void LoopbackCrashReportServer::onReadable(QSslSocket* socket) {
    // A request may arrive in pieces: the new bytes are joined to the earlier ones and stored back
    // before either early return.
    QByteArray buffer = socket->property(kBuffer).toByteArray() + socket->readAll();
    socket->setProperty(kBuffer, buffer);
    const int headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        return;
    }
    QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    for (QByteArray& line : lines) {
        line = line.trimmed();
    }
    // Taking the request line off leaves only header lines for parseHeaders(). split() gives at
    // least one element, so there is one to take.
    const QList<QByteArray> requestLine = lines.takeFirst().split(' ');
    Upload upload;
    upload.headers = parseHeaders(lines);
    bool lengthOk = false;
    const int length = upload.headers.value("content-length").toInt(&lengthOk);
    const QByteArray body = buffer.mid(headerEnd + 4);
    // With the blank line found at 200 and a content length of 1000, the body starts at 204 and
    // parsing waits until 1204 bytes are there. Without a readable length there is nothing to wait
    // for, and the answer is 411.
    if (lengthOk && body.size() < length) {
        return;  // more to come
    }
    // Emptied so that bytes arriving later do not get the same request answered and recorded
    // twice.
    socket->setProperty(kBuffer, QByteArray());
    upload.method = requestLine.value(0);
    upload.target = requestLine.value(1);
    upload.receivedAtMs = clock_.elapsed();
    if (lengthOk) {
        upload.parts = parseMultipart(upload.headers.value("content-type"), body.left(length));
    }
    upload.status = lengthOk ? judge(upload) : 411;

    static const QMap<int, QByteArray> reasons = {{200, "OK"},
                                                  {400, "Bad Request"},
                                                  {403, "Forbidden"},
                                                  {411, "Length Required"},
                                                  {500, "Internal Server Error"}};
    const QByteArray answer = upload.status == 200 ? QByteArray("{\"id\":\"1\"}") : QByteArray();
    socket->write("HTTP/1.1 " + QByteArray::number(upload.status) + ' ' +
                  reasons.value(upload.status) + "\r\nContent-Type: application/json" +
                  "\r\nContent-Length: " + QByteArray::number(answer.size()) +
                  "\r\nConnection: close\r\n\r\n" + answer);
    // Closes only after the pending answer has been written out.
    socket->disconnectFromHost();

    uploads_.append(upload);
    emit uploadReceived();
}

// The checks go from the request to the dump to the forced failures, and the order counts: a
// refused upload, or one failed by its dump name, does not use up failNext_. After failNext(2), a
// malformed upload and three good ones get 400, 500, 500 and 200.
int LoopbackCrashReportServer::judge(const Upload& upload) const {
    const QUrl url(QString::fromUtf8(upload.target));
    if (upload.method != "POST" || url.path() != QStringLiteral("/api/%1/minidump").arg(project_) ||
        QUrlQuery(url).queryItemValue(QStringLiteral("sentry_key")) != projectKey_) {
        return 403;
    }
    if (!upload.headers.value("content-type").startsWith("multipart/form-data") ||
        upload.dumpName().isEmpty()) {
        return 400;
    }
    if (failDumps_.contains(upload.dumpName())) {
        return 500;
    }
    // judge() is const, but the countdown of forced failures has to be written.
    auto* self = const_cast<LoopbackCrashReportServer*>(this);
    if (self->failNext_ > 0) {
        --self->failNext_;
        return 500;
    }
    return 200;
}

QList<LoopbackCrashReportServer::Part> LoopbackCrashReportServer::parseMultipart(
    const QByteArray& contentType, const QByteArray& body) {
    const QByteArray boundary = headerParameter(contentType, "boundary");
    if (boundary.isEmpty()) {
        return {};
    }
    const QByteArray delimiter = "--" + boundary;
    QList<Part> parts;
    // The first delimiter may open the body with no line break before it; later ones are searched
    // with their CRLF, which belongs to the delimiter and not to the part's content.
    int pos = body.indexOf(delimiter);
    while (pos >= 0) {
        pos += delimiter.size();
        if (body.mid(pos, 2) == "--") {
            break;  // closing delimiter
        }
        pos += 2;  // CRLF after the delimiter
        const int next = body.indexOf("\r\n" + delimiter, pos);
        // A part that no further delimiter closes is left out.
        if (next < 0) {
            break;
        }
        const QByteArray raw = body.mid(pos, next - pos);
        const int headerEnd = raw.indexOf("\r\n\r\n");
        Part part;
        // A part without a blank line is still added, with no headers and an empty body.
        if (headerEnd >= 0) {
            QList<QByteArray> lines = raw.left(headerEnd).split('\n');
            for (QByteArray& line : lines) {
                line = line.trimmed();
            }
            part.headers = parseHeaders(lines);
            part.body = raw.mid(headerEnd + 4);
        }
        parts.append(part);
        // Steps over the CRLF only, so that pos is at a delimiter again. For boundary b and `--b
        // CRLF H: v CRLF CRLF X CRLF --b--` (spaces not counted, save the one after the colon),
        // the part runs from 5 to 13, next is 14, and pos becomes 16, where the closing delimiter
        // ends the loop.
        pos = next + 2;
    }
    return parts;
}
