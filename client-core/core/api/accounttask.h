#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

#include "core/network/frontendconnectioninterface.h"
#include "core/utils/postcall.h"

class QLoggingCategory;

// What every one-shot account task shares: the front-end connection, the current device's
// identity, the table of connection states a start acts on, the opaque of the request in flight
// and the mapping of the connection's own result codes. Lives on CoreExecutionThread; the
// connection lives on ServerConnectionThread, so its commands are posted and its signals arrive
// queued.
class AccountTask : public QObject {
    Q_OBJECT
public:
    using ConnectionState = FrontendConnectionInterface::ConnectionState;

    // SHA-256 of the lower-cased UTF-8 login: what the server knows a login by.
    static QByteArray loginHash(const QString& login);
    // A few hex digits of the login's hash: enough to tell requests apart in a log, too few to
    // find the login again.
    static QByteArray shortLoginHash(const QString& login);
    // The connection's own codes for a request that met no usable session: cancelled, timed out
    // or refused for the client state.
    static bool isNetworkFailure(quint64 resultCode);

protected:
    explicit AccountTask(const std::shared_ptr<FrontendConnectionInterface>& connection);

    // False, with the critical line logged in category, when the connection's component is not
    // initialised; each task decides whether it goes on.
    bool checkConnectionInitialized(const QLoggingCategory& category,
                                    const char* line = "FrontendConnection is not initialized.");

    void setDeviceIdent(qint64 deviceHash, const QString& deviceName,
                        const QByteArray& deviceUniqueHash, const QString& osVersion = QString());

    // Acts on the connection's current state as a check or registration task does: connects
    // from 0, waits in 1, calls sendFirst in 2 and 3, closes a logged-in session in 4 and 5.
    void actOnStateForCheckOrRegistration(const std::function<void()>& sendFirst);
    // Acts as a sign-in task does: prepareLogin and connect from 0, close the session in 2 to 5.
    void actOnStateForSignIn(const std::function<void()>& prepareLogin);

    // The state-change handler of the check and registration tasks: in state 0 hands the device
    // identity over (the OS version too when withOsVersion) with no login after connect and
    // connects again; true in state 2 (and 3 when acceptThree): time to send.
    bool handleStateForCheckOrRegistration(ConnectionState state, bool withOsVersion,
                                           bool acceptThree);

    void postConnectToServer();
    // The connect of a task that the connection dropped to state 0. A connect refused at once
    // drops back at once: connecting again from every drop would spin. At most one connect a
    // second, the pace of the connection's own reconnects; a later one waits, once, and is made
    // only while the connection is still down. prepare runs just before the connect.
    void connectAgainPaced(std::function<void()> prepare = {});
    void postDisconnectAndStopTrying();
    // Posts a connection operation with copies of its arguments.
    template <typename Method, typename... Args>
    void postToConnection(Method method, Args&&... args) {
        postMemCall(connection_.get(), method, std::forward<Args>(args)...);
    }

    // A fresh request id, kept as the one whose answer the task waits for: an answer with any
    // other id (a late answer to an earlier request) is not this task's.
    quint64 takeRequestOpaque();
    bool isAwaitedAnswer(quint64 opaque) const;
    void forgetRequestOpaque() { awaitedOpaque_ = 0; }

    // Undoes every connection from the front-end connection to this task.
    void disconnectFromConnection();

    std::shared_ptr<FrontendConnectionInterface> connection_;
    qint64 deviceHash_ = 0;
    QString deviceName_;
    QByteArray deviceUniqueHash_;
    QString osVersion_;

private:
    // 0: no request in flight.
    quint64 awaitedOpaque_ = 0;
    QElapsedTimer lastConnect_;
    QTimer pacedConnect_;
    std::function<void()> pacedPrepare_;
};
