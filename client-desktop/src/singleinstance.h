#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;

// One running instance per application directory. The first run holds a lock file in the
// directory and listens on a local socket in a folder of this user's only ($XDG_RUNTIME_DIR, or
// one of its own with mode 0700 in the temporary folder), taking connections of this user only;
// a later run with the same directory hands it its URLs and an activation request over that
// socket, once it has seen that the socket is this user's, and ends.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // instanceId: the canonical path of the application directory.
    explicit SingleInstance(const QString& instanceId, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is the primary instance for the directory. A lock or socket left by
    // a primary that crashed does not count.
    bool acquire();
    void requestActivate();
    void requestOpenUrl(const QString& url);

    // The channel's name: a hash of the instance id, so no path shows and the length is fixed.
    static QString channelName(const QString& instanceId);
    // Where the channel's socket lives; the folder is made when missing. Empty when there is no
    // folder of this user's only to put it in.
    static QString channelPath(const QString& instanceId);

public slots:
    void onMessageReceived(const QString& message);

signals:
    void activationRequested();
    void openUrlRequested(QString url);

private:
    struct Incoming;

    void sendMessage(const QString& message);
    void onNewConnection();
    // Hands on the messages of finished connections in the order they came in.
    void deliverFinished();

    const QString instanceId_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
    QList<std::shared_ptr<Incoming>> incoming_;
};
