#include "testpeer.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <cstdio>

#include "core/components/statedispatcher.h"
#include "core/cryptocontainer/cryptocontainer.h"
#include "core/models/accountsmodel.h"
#include "core/models/contactsmodel.h"
#include "core/utils/postcall.h"
#include "testplatform.h"

namespace {

const QString kContainerPassword = QStringLiteral("peer container password");
// Room for a few files of some megabytes each.
constexpr qint64 kContainerBytes = 32 * 1024 * 1024;

}  // namespace

// Adding a command: a row here and a member that answers it.
const TestPeer::Command TestPeer::kCommands[] = {
    {"signin", 2, &TestPeer::signin},
    {"whoami", 0, &TestPeer::whoami},
    {"quit", 0, &TestPeer::quit},
};

TestPeer::TestPeer(quint64 deviceHash, QObject* parent) : QObject(parent), deviceHash_(deviceHash) {
    qRegisterMetaType<CoreApi::SignInResult>();
}

TestPeer::~TestPeer() {
    // The core before the platform whose directory holds its files.
    core_.reset();
    platform_.reset();
}

void TestPeer::writeLine(const QByteArrayList& words) {
    const QByteArray line = words.join(' ') + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

void TestPeer::ok(const char* word, const QByteArrayList& words) {
    writeLine(QByteArrayList{"ok", word} + words);
}

void TestPeer::fail(const char* word, const QByteArray& reason) {
    writeLine({"error", word, reason});
}

void TestPeer::onCore(std::function<void()> fn) {
    postSyncCall(core_.get(), std::move(fn));
}

void TestPeer::start() {
    platform_ = std::make_shared<TestPlatform>();
    if (!platform_->isValid()) {
        fail("start", "directory");
        finish(1);
        return;
    }
    core_ = std::make_shared<PeerCore>(platform_, nullptr, QStringLiteral("peer"));
    bool created = false;
    onCore([this, &created] {
        CoreApi::CryptoContainer* container = core_->cryptoContainer_.get();
        // The result comes during the call, on this thread.
        const QMetaObject::Connection watch =
            connect(container, &CryptoContainerInterface::callbackCreateContainerResult,
                    [&created](CoreApi::ContainerCreationResult result) {
                        created = result == CoreApi::ContainerCreationResult::Success;
                    });
        container->createContainer(container->getContainerFileName(), kContainerPassword,
                                   kContainerBytes);
        disconnect(watch);
        container->closeDB();
    });
    if (!created) {
        fail("start", "container");
        finish(1);
        return;
    }
    core_->startCore(CoreApi::OpResultDelegate(
        this, [this](CoreApi::OpResult result) { onCoreStarted(result); }));
}

void TestPeer::onCoreStarted(CoreApi::OpResult result) {
    if (result != CoreApi::OpResult::Ok) {
        fail("start", "core");
        finish(1);
        return;
    }
    // Opening runs the second stage of the core's start during the call.
    onCore([this] {
        core_->cryptoContainer_->openContainer(core_->cryptoContainer_->getContainerFileName(),
                                               kContainerPassword);
    });
    if (!core_->contactsModel_->isInitialized()) {
        fail("start", "open");
        finish(1);
        return;
    }
    connect(core_->accountsModel_.get(), &AccountsModelInterface::callbackSignInResult, this,
            &TestPeer::onSignInResult);
    connect(core_->stateDispatcher_.get(), &CoreApi::StateDispatcherInterface::callbackStateChanged,
            this, [this] { answerSigninOnceOnline(); });

    input_ = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(input_, &QSocketNotifier::activated, this, &TestPeer::onInput);
    writeLine({"ready"});
}

void TestPeer::onInput() {
    char buffer[4096];
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
        return;
    }
    if (got <= 0) {
        // The test closed its end or is gone: stop as if told to.
        input_->setEnabled(false);
        if (!stopping_) {
            quit({});
        }
        return;
    }
    pending_.append(buffer, int(got));
    for (int end = pending_.indexOf('\n'); end >= 0 && !stopping_; end = pending_.indexOf('\n')) {
        const QByteArray line = pending_.left(end).trimmed();
        pending_.remove(0, end + 1);
        dispatch(line);
    }
}

void TestPeer::dispatch(const QByteArray& line) {
    const int space = line.indexOf(' ');
    const QByteArray word = space < 0 ? line : line.left(space);
    QByteArray rest = space < 0 ? QByteArray() : line.mid(space + 1).trimmed();
    if (word.isEmpty()) {
        return;
    }
    for (const Command& command : kCommands) {
        if (word != command.word) {
            continue;
        }
        // Single spaces part the arguments; the last one runs to the end of the line.
        QByteArrayList arguments;
        while (!rest.isEmpty() && arguments.size() < command.arguments - 1) {
            const int end = rest.indexOf(' ');
            arguments << rest.left(end);
            rest = end < 0 ? QByteArray() : rest.mid(end + 1);
        }
        if (!rest.isEmpty()) {
            arguments << rest;
        }
        if (arguments.size() != command.arguments) {
            fail(command.word, "usage");
        } else {
            (this->*command.run)(arguments);
        }
        return;
    }
    writeLine({"error", word, "unknown"});
}

bool TestPeer::isOnline() const {
    return core_ && core_->stateDispatcher_->getCurrentState()->isOnlineState();
}

void TestPeer::signin(const QByteArrayList& arguments) {
    if (signingIn_ || signedIn_) {
        fail("signin", signedIn_ ? "signed-in" : "busy");
        return;
    }
    const QString login = QString::fromUtf8(arguments.at(0));
    const QString password = QString::fromUtf8(arguments.at(1));
    CoreApi::DeviceIdent ident;
    ident.deviceHash = deviceHash_;
    ident.deviceName = QStringLiteral("Peer Device");
    ident.deviceUniqueHash = "peer-" + QByteArray::number(deviceHash_, 16);
    signingIn_ = true;
    onCore([this, login, password, ident] {
        qint64 self = 0;
        core_->contactsModel_->addNewRegisteredContact({CoreApi::CredentialType::Username, login},
                                                       self);
        core_->accountsModel_->requestSignIn(self, login, password, ident);
    });
}

void TestPeer::onSignInResult(CoreApi::SignInResult result) {
    if (!signingIn_ || signedIn_) {
        return;
    }
    if (result != CoreApi::SignInResult::Ok) {
        signingIn_ = false;
        fail("signin", QByteArray::number(int(result)));
        return;
    }
    signedIn_ = true;
    answerSigninOnceOnline();
}

void TestPeer::answerSigninOnceOnline() {
    if (!signingIn_ || !signedIn_ || !isOnline()) {
        return;
    }
    signingIn_ = false;
    qint64 id = 0;
    QByteArray hash;
    onCore([this, &id, &hash] {
        id = core_->contactsModel_->getMyId();
        hash = core_->contactsModel_->getMyHash();
    });
    ok("signin", {QByteArray::number(id), hash.toHex()});
}

void TestPeer::whoami(const QByteArrayList&) {
    if (!signedIn_) {
        fail("whoami", "signed-out");
        return;
    }
    qint64 id = 0;
    QByteArray hash;
    onCore([this, &id, &hash] {
        id = core_->contactsModel_->getMyId();
        hash = core_->contactsModel_->getMyHash();
    });
    ok("whoami", {QByteArray::number(id), hash.toHex(), isOnline() ? "online" : "offline"});
}

void TestPeer::quit(const QByteArrayList&) {
    stopping_ = true;
    if (input_) {
        input_->setEnabled(false);
    }
    if (!core_ || !core_->isCoreStarted()) {
        ok("quit");
        finish(0);
        return;
    }
    core_->stopCore(CoreApi::OpResultDelegate(this, [this](CoreApi::OpResult result) {
        if (result == CoreApi::OpResult::Ok) {
            ok("quit");
            finish(0);
        } else {
            fail("quit", QByteArray::number(int(result)));
            finish(1);
        }
    }));
}

void TestPeer::finish(int exitCode) {
    QCoreApplication::exit(exitCode);
}
