/*
 * Tests CoreApi::ContainerManager by running it over real parts: a real container file, settings
 * and an unencrypted database in a fresh directory, with small test types where a test must
 * intervene. A Rig builds these parts in dependency order, and the test class makes a new one
 * before each test function or data row. Requests go in through the manager's methods with a
 * delegate, answers come back through the event loop into a Catcher, and the tests then compare
 * the manager's state, the dispatcher's published state and the files on disk. PIN and biometric
 * key reach the manager through the model, either preset before an open or changed while the
 * container is open. Stopping takes the manager down before the container, and starting goes the
 * other way.
 */
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "core/components/state.h"
#include "core/components/statedispatcher.h"
#include "core/container_manager.h"
#include "core/cryptocontainer/cryptocontainer.h"
#include "core/storages/external_storage_manager.h"
#include "core/storages/settings.h"
#include "core/utils/corethreadpool.h"
#include "core/utils/platforminterface.h"
#include "core/utils/postcall.h"
#include "stderrcapture.h"
#include "testplatform.h"
#include "testserviceinfomodel.h"

using CoreApi::ContainerCreationResult;
using CoreApi::ContainerManager;
using CoreApi::OpenContainerResult;
using OpenDelegate = CoreApi::OpenContainerResultDelegate;

namespace {

// Protects the template container, so it opens any file that placeContainer() puts in place until
// changePassword() replaces it.
const QString kPassword = QStringLiteral("Correct-Horse-Battery");
// 4 MiB, 4194304 bytes: the size requested for the template and for the successful creations, and
// the lower bound for the created file's size in creationKeepsAnUnrecordedFile().
constexpr qint64 kSize = 4 * 1024 * 1024;
// Stand for "no answer" and "more than one answer".
constexpr auto kNoAnswer = static_cast<OpenContainerResult>(-1);
constexpr auto kManyAnswers = static_cast<OpenContainerResult>(-2);

// A fresh application directory; the older container location is "<dir>/container".
class DirPlatform : public TestPlatform {
public:
    // Has no extension, so it differs from the "container.bin" a Rig works with. That lets
    // needRecreateContainer() see a file at the older location while the manager's own path points
    // elsewhere.
    QString pathForContainer() override {
        return getApplicationDirectory() + QStringLiteral("/container");
    }
    QString filePath(const QString& name) { return getApplicationDirectory() + '/' + name; }
};

// The real container; an open can be held back to look at the manager while it waits.
class HoldingContainer : public CoreApi::CryptoContainer {
public:
    using CoreApi::CryptoContainer::CryptoContainer;

    // A held open stores its arguments and returns without calling the base class, so no result is
    // produced and the manager stays in its opening state. The counter goes up before the check,
    // so held requests count too; tests use it to prove that a refusal never reached the
    // container.
    void openContainer(const QString& fileName, const QString& password) override {
        ++openCalls;
        if (hold) {
            heldFile_ = fileName;
            heldPassword_ = password;
            return;
        }
        CoreApi::CryptoContainer::openContainer(fileName, password);
    }
    // Clears the flag first, so later opens pass straight through. It calls the base class and not
    // the override, which keeps openCalls at one for a request that was held and then released.
    // There is room for one held request: a second would overwrite the stored arguments.
    void release() {
        hold = false;
        CoreApi::CryptoContainer::openContainer(heldFile_, heldPassword_);
    }

    bool hold = false;
    int openCalls = 0;

private:
    QString heldFile_;
    QString heldPassword_;
};

// Collects what a delegate delivers, on the thread the catcher was made on.
template <typename T>
class Catcher {
public:
    // The lambda keeps a pointer to this catcher, so the catcher has to stay alive while answers
    // can still arrive. It also notes the thread each value came in on, which
    // requestsByNameFromAnotherThread() checks.
    Delegate<T> delegate() {
        return Delegate<T>(&receiver_, [this](T value) {
            values.append(value);
            threads.append(QThread::currentThread());
        });
    }
    QList<T> values;
    QList<QThread*> threads;

private:
    // Declared last and therefore destroyed first, before the two lists that the delegate's lambda
    // writes to.
    QObject receiver_;
};

// Every Qt log line of the "c." categories while it lives.
class LogCapture {
public:
    // The pointer is set before the handler is installed, so the first message already finds its
    // object. Messages are not passed on to the previous handler while a capture lives.
    LogCapture() {
        current() = this;
        QLoggingCategory::setFilterRules(QStringLiteral("c.*=true"));
        previous_ = qInstallMessageHandler(&LogCapture::handler);
    }
    // Undone with the handler first, so no new message is routed here while the rest is taken
    // down. Use one capture at a time: the end of an inner one would clear the pointer an outer
    // one still relies on.
    ~LogCapture() {
        qInstallMessageHandler(previous_);
        QLoggingCategory::setFilterRules(QString());
        current() = nullptr;
    }
    // Joins the lines under the lock and returns a string of its own, so the caller can search it
    // while other threads go on logging.
    QString text() {
        QMutexLocker locker(&lock_);
        return lines_.join(QLatin1Char('\n'));
    }

private:
    // Qt's message handler is a plain function pointer without a user argument, so the live
    // capture has to be found through a static.
    static LogCapture*& current() {
        static LogCapture* instance = nullptr;
        return instance;
    }
    static void handler(QtMsgType, const QMessageLogContext& context, const QString& message) {
        // Messages can come from the core's threads as well as the test's, hence the lock around
        // the list.
        if (LogCapture* self = current()) {
            QMutexLocker locker(&self->lock_);
            // The category may be a null pointer, which becomes an empty string. It is put in
            // front of the message so that a test can match both together, as
            // biometricKeyChanges() does.
            self->lines_ << QString::fromLatin1(context.category ? context.category : "") +
                                QLatin1Char(' ') + message;
        }
    }

    QMutex lock_;
    QStringList lines_;
    QtMessageHandler previous_ = nullptr;
};

// The manager with everything it drives, as the core's first stage builds them, over a real
// unencrypted database and a real container file in the platform's directory.
struct Rig {
    // Inside the initialiser list "platform" is the parameter; the member of that name is declared
    // after containerPath and is not set yet when the path is computed. When a thread is given,
    // the constructor has to run on it. The results of the initialize() calls are not looked at
    // here: init() checks the manager afterwards, which depends on the others being ready.
    Rig(const std::shared_ptr<DirPlatform>& platform,
        const std::shared_ptr<CoreThread>& thread = nullptr)
        : containerPath(platform->filePath(QStringLiteral("container.bin"))), platform(platform) {
        const QString dir = platform->getApplicationDirectory();
        // Storage comes first and is initialised at once, because the settings are built with the
        // database it hands out.
        storage = std::make_shared<ExternalStorageManager>(
            thread, dir + QStringLiteral("/unencrypted_db_file"));
        storage->initialize();
        settings = std::make_shared<nuvaro::settings::Settings>(
            thread, dir + QStringLiteral("/settings.json"), storage->getSqlDatabase());
        settings->initialize();
        dispatcher = std::make_shared<CoreApi::StateDispatcher>(thread);
        container = std::make_shared<HoldingContainer>(thread, dispatcher, containerPath);
        container->initialize();
        model = std::make_shared<TestServiceInfoModel>();
        // The model takes no thread in its constructor, unlike the other components, so it is
        // moved there by hand before it is initialised.
        if (thread) {
            model->moveToThread(thread.get());
        }
        model->initialize();
        // Built last: the manager's initialize() refuses a container, model or settings that is
        // missing or not yet initialised.
        manager = std::make_shared<ContainerManager>(thread, container, model, platform, settings,
                                                     dispatcher, containerPath);
        // Appears in quotes in the manager's log lines; biometricKeyChanges() matches it, so the
        // two texts must change together.
        manager->setObjectName(QStringLiteral("containerManager_"));
        manager->initialize();
    }
    // Lets go of the manager before the parts it was given, and of the settings before the storage
    // whose database they use. The model and the dispatcher follow with the remaining members.
    // These are shared pointers, so an object ends here only if nobody else still holds it.
    ~Rig() {
        manager.reset();
        container.reset();
        settings.reset();
        storage.reset();
    }

    // What the core does at stop and at the next start.
    void stop() {
        // The manager goes first, while the container is still initialised. The model and settings
        // keep running, which is why a stored PIN is still there after a stop.
        manager->deinitialize();
        container->deinitialize();
    }
    // The reverse of stop(), since the manager's initialize() needs an initialised container. If
    // the container fails, the manager is not started at all.
    bool start() { return container->initialize() && manager->initialize(); }

    // Asks the dispatcher and not the manager, so a test sees what was published to the rest of
    // the core, separately from isContainerOpened().
    bool containerOpenBit() const { return dispatcher->getCurrentState()->isContainerOpenState(); }
    bool lockedByPinBit() const {
        return dispatcher->getCurrentState()->isContainerLockedByPinState();
    }

    QString containerPath;
    std::shared_ptr<DirPlatform> platform;
    std::shared_ptr<ExternalStorageManager> storage;
    std::shared_ptr<nuvaro::settings::Settings> settings;
    std::shared_ptr<CoreApi::StateDispatcher> dispatcher;
    std::shared_ptr<HoldingContainer> container;
    std::shared_ptr<TestServiceInfoModel> model;
    std::shared_ptr<ContainerManager> manager;
};

// Runs a request with a fresh delegate and returns its one answer.
template <typename Request>
OpenContainerResult answerOf(Request&& request) {
    // The answer may arrive after the request has returned, so the wait runs the event loop for up
    // to 5000 ms. No answer in that time gives kNoAnswer, which matches no expected result and
    // makes the caller's comparison fail.
    Catcher<OpenContainerResult> catcher;
    request(catcher.delegate());
    if (!QTest::qWaitFor([&catcher]() { return !catcher.values.isEmpty(); }, 5000)) {
        return kNoAnswer;
    }
    // Delivers what is still queued, so that a second answer to the same request is seen before
    // the count below. Two answers give kManyAnswers even if both were Ok.
    QCoreApplication::sendPostedEvents();
    if (catcher.values.isEmpty()) {
        return kNoAnswer;
    }
    return catcher.values.size() == 1 ? catcher.values.first() : kManyAnswers;
}

// A file that can't be opened gives a marker text, not an empty array, so a before-and-after
// comparison tells "no file" from "empty file". In creationRefusals() the marker on both sides
// shows that no file was created.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Opening for writing truncates, so earlier content is replaced as a whole. Empty input writes 0
// bytes, equal to its size, and thus creates an empty file and returns true.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace

// Qt Test runs initTestCase() once, then init() and cleanup() around each test function and each
// of its data rows. No row inherits a container, PIN or setting from another; only the template
// file is shared. A slot ending in _data supplies the rows for the slot without that ending.
class TestContainerManager : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    // Password wrapping.
    void wrapKnownAnswer();
    void wrapRoundTrip_data();
    void wrapRoundTrip();
    void damagedSlotUnwrapsToNothing_data();
    void damagedSlotUnwrapsToNothing();

    // Queries and initialisation.
    void initialisationNeedsReadyDependencies_data();
    void initialisationNeedsReadyDependencies();
    void containerExists_data();
    void containerExists();
    void needRecreateContainer_data();
    void needRecreateContainer();
    void damagedContainerAsksToBeRecreated();
    void sizePathAndPasswordCheck();

    // Creation.
    void creationRefusals_data();
    void creationRefusals();
    void creationKeepsAnUnrecordedFile_data();
    void creationKeepsAnUnrecordedFile();
    void creationReportsProgressThenResult();
    void failedCreationIsNotRecorded();

    // Opening.
    void openResults_data();
    void openResults();
    void emptyPasswordIsWrongPassInEveryState();
    void secondOpenWhileOpening();
    void stopWhileOpeningDropsTheAnswer();
    void stopPublishesLockState_data();
    void stopPublishesLockState();
    void refusedPinOpenEndsPinOpening();
    void pinChanges_data();
    void pinChanges();
    void biometricKeyChanges_data();
    void biometricKeyChanges();
    void passwordChange_data();
    void passwordChange();
    void biometricOpenAfterPasswordChange();
    void whitespacePasswordReopensByPin();
    void requestsByNameFromAnotherThread();

    void endToEnd();

private:
    // A copy of the template container, protected by kPassword, at the rig's path.
    void placeContainer(const Rig& rig);
    // Writes only the setting; the manager also wants the file to be there before it reports an
    // existing container. A failed QVERIFY in a helper leaves just the helper: the test is marked
    // as failed, but the caller runs on.
    void recordCreation(const Rig& rig) {
        QVERIFY(rig.settings->setVariant(ContainerManager::kContainerCreatedKey, true));
    }
    // The rig's container opened by kPassword with the given PIN and key already stored.
    void openWithStored(Rig& rig, const QString& pin, const QString& key = QString());

    // Lives as long as the test object, so the template stays available to all tests while each
    // rig gets a directory of its own.
    QTemporaryDir templateDir_;
    QString template_;
    // Held apart from the rig so that endToEnd() can build a second rig over the same directory,
    // as a new process would find it.
    std::shared_ptr<DirPlatform> platform_;
    std::unique_ptr<Rig> rig_;
};

// Creates the template directly with the container class, without a manager, so that the tests
// which only need an existing container can copy a file and skip the creation. There is no thread
// and no dispatcher, and the result signal is expected before createContainer() returns: it is
// counted without waiting.
void TestContainerManager::initTestCase() {
    QVERIFY(templateDir_.isValid());
    template_ = templateDir_.filePath(QStringLiteral("template.bin"));
    CoreApi::CryptoContainer container(nullptr, nullptr, template_);
    QSignalSpy created(&container, &CryptoContainerInterface::callbackCreateContainerResult);
    container.createContainer(template_, kPassword, kSize);
    QCOMPARE(created.count(), 1);
    QCOMPARE(created.at(0).at(0).value<ContainerCreationResult>(),
             ContainerCreationResult::Success);
}

void TestContainerManager::init() {
    platform_ = std::make_shared<DirPlatform>();
    QVERIFY(platform_->isValid());
    rig_ = std::make_unique<Rig>(platform_);
    // Stands for the whole rig: the manager initialises only if container, model and settings did.
    QVERIFY(rig_->manager->isInitialized());
}

void TestContainerManager::cleanup() {
    // The rig goes before the platform because its database, settings and container files lie in
    // the platform's directory. A test may already have dropped its rig; resetting an empty
    // pointer does nothing.
    rig_.reset();
    platform_.reset();
}

// QFile::copy doesn't overwrite, so this works once per path and fails if a file is already there.
// The copy is not recorded in the settings: isContainerExists() stays false until recordCreation()
// or a setting says otherwise, though the container can be opened.
void TestContainerManager::placeContainer(const Rig& rig) {
    QVERIFY(QFile::copy(template_, rig.containerPath));
    // Sets the owner's read and write rights explicitly, whatever permissions the copy brought
    // along.
    QVERIFY(QFile::setPermissions(rig.containerPath, QFile::ReadOwner | QFile::WriteOwner));
}

// The PIN and key are preset before the open because preset() doesn't notify the manager: it picks
// them up while it opens and wraps the password with them then. With an empty PIN nothing is
// wrapped, and a PIN set later is handled as a change.
void TestContainerManager::openWithStored(Rig& rig, const QString& pin, const QString& key) {
    placeContainer(rig);
    rig.model->preset(pin, key);
    QCOMPARE(answerOf([&](OpenDelegate d) { rig.manager->openContainer(kPassword, d); }),
             OpenContainerResult::Ok);
}

// Pins the exact output bytes, so a change to the key derivation, cipher or padding shows up even
// if wrap and unwrap still agree with each other. The 7-byte password becomes 32 bytes, 64 hex
// digits. For the neighbouring PIN only a difference is required, not an empty result: unwrapping
// does not have to notice a wrong PIN.
void TestContainerManager::wrapKnownAnswer() {
    const QByteArray wrapped =
        ContainerManager::wrapContainerPassword(QStringLiteral("hunter2"), QStringLiteral("1234"));
    QCOMPARE(wrapped.toHex(),
             QByteArray("53d50932fd77a1983feadeef595a160fc2a739ad90d81d1adb7ede42b5bc4a91"));
    QCOMPARE(ContainerManager::unwrapContainerPassword(wrapped, QStringLiteral("1234")),
             QStringLiteral("hunter2"));
    QVERIFY(ContainerManager::unwrapContainerPassword(wrapped, QStringLiteral("1235")) !=
            QStringLiteral("hunter2"));
}

void TestContainerManager::wrapRoundTrip_data() {
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("wrappedSize");
    QTest::newRow("empty") << QString() << 0;
    // Sizes go up in steps of 32 bytes: 32 bytes fit one block exactly and gain no extra one,
    // while 33 need a second block, so 64.
    QTest::newRow("32 bytes, no padding") << QString(32, QLatin1Char('a')) << 32;
    QTest::newRow("33 bytes, two blocks") << QString(33, QLatin1Char('a')) << 64;
    // Eleven three-byte characters: 33 UTF-8 bytes.
    QTest::newRow("counted in UTF-8 bytes") << QString(11, QChar(0x20AC)) << 64;
    // The whitespace rows guard against trimming: spaces, tabs and line breaks at either end
    // belong to the password and have to come back unchanged.
    QTest::newRow("leading space") << QStringLiteral(" pass") << 32;
    QTest::newRow("trailing spaces") << QStringLiteral("pass  ") << 32;
    QTest::newRow("tab and carriage return") << QStringLiteral("\tpass\r") << 32;
    QTest::newRow("trailing line feed") << QStringLiteral("pass\n") << 32;
    // Also 32 bytes of text, yet 64 are expected where 32 letters need only 32: a line feed at the
    // end has to be kept apart from the padding, and that takes room.
    QTest::newRow("31 bytes and a line feed") << QString(31, QLatin1Char('a')) + "\n" << 64;
    QTest::newRow("only line feeds") << QStringLiteral("\n\n") << 32;
}

void TestContainerManager::wrapRoundTrip() {
    QFETCH(QString, password);
    QFETCH(int, wrappedSize);
    const QString key = QStringLiteral("0000");
    const QByteArray wrapped = ContainerManager::wrapContainerPassword(password, key);
    QCOMPARE(wrapped.size(), wrappedSize);
    // Wrapping is deterministic: the same password and key give the same bytes, with nothing
    // random mixed in.
    QCOMPARE(ContainerManager::wrapContainerPassword(password, key), wrapped);
    QCOMPARE(ContainerManager::unwrapContainerPassword(wrapped, key), password);
    // An empty password wraps to nothing whatever the key, so two keys can't be told apart by it.
    if (!password.isEmpty()) {
        QVERIFY(ContainerManager::wrapContainerPassword(password, QStringLiteral("0001")) !=
                wrapped);
    }
}

void TestContainerManager::damagedSlotUnwrapsToNothing_data() {
    QTest::addColumn<int>("size");
    // 31 and 33 are no multiples of the 32-byte block and 0 holds no block at all. Such a slot
    // must give an empty password, which the manager refuses, and not a partial text.
    QTest::newRow("31 bytes") << 31;
    QTest::newRow("33 bytes") << 33;
    QTest::newRow("empty") << 0;
}

void TestContainerManager::damagedSlotUnwrapsToNothing() {
    QFETCH(int, size);
    QCOMPARE(ContainerManager::unwrapContainerPassword(QByteArray(size, 'x'), "1234"), QString());
}

void TestContainerManager::initialisationNeedsReadyDependencies_data() {
    QTest::addColumn<QString>("dependency");
    QTest::addColumn<bool>("created");
    QTest::addColumn<QString>("message");
    const QString missing =
        QStringLiteral("an instance of a dependent core component has not been created");
    const QString idle =
        QStringLiteral("an instance of a dependent core component has not been initialized");
    // Two rows per dependency, six in all. The "container missing" row, for instance, passes a
    // null container and expects the first message; "container not initialised" passes an existing
    // but stopped one and expects the second.
    for (const QString& dependency : {"container", "model", "settings"}) {
        QTest::addRow("%s missing", qPrintable(dependency)) << dependency << false << missing;
        QTest::addRow("%s not initialised", qPrintable(dependency)) << dependency << true << idle;
    }
}

void TestContainerManager::initialisationNeedsReadyDependencies() {
    QFETCH(QString, dependency);
    QFETCH(bool, created);
    QFETCH(QString, message);
    Rig& rig = *rig_;
    // The rig's own manager is stopped first, so that it isn't active on the same parts as the
    // manager built below.
    rig.manager->deinitialize();

    // Local copies of the pointers: resetting one of them takes the dependency away from the
    // manager under test, while the rig keeps its own.
    std::shared_ptr<CryptoContainerInterface> container = rig.container;
    std::shared_ptr<ServiceInfoModelInterface> model = rig.model;
    std::shared_ptr<nuvaro::settings::Settings> settings = rig.settings;
    std::shared_ptr<TestServiceInfoModel> idleModel = std::make_shared<TestServiceInfoModel>();
    if (dependency == "container") {
        if (created) {
            container->deinitialize();
        } else {
            container.reset();
        }
    } else if (dependency == "model") {
        // For the model an instance that was never initialised stands in; the container and the
        // settings are the rig's own, stopped again.
        model = created ? idleModel : nullptr;
    } else {
        if (created) {
            settings->deinitialize();
        } else {
            settings.reset();
        }
    }
    ContainerManager manager(nullptr, container, model, rig.platform, settings, rig.dispatcher,
                             rig.containerPath);
    // Started after the dependencies were taken down, so their messages don't mix with the
    // manager's. The text is looked for on standard error, not in Qt's log.
    StderrCapture capture;
    QVERIFY(!manager.initialize());
    QVERIFY(capture.text().contains(message));
    QVERIFY(!manager.isInitialized());
}

void TestContainerManager::containerExists_data() {
    QTest::addColumn<QVariant>("setting");
    QTest::addColumn<bool>("file");
    QTest::addColumn<bool>("expected");
    // Both halves are needed, a setting that reads as true and a file at the path. A file alone is
    // not enough, which is what lets creation go ahead over an unrecorded file. The setting is
    // converted to a bool, so the text "true" counts and the integer 0 does not.
    QTest::newRow("never recorded, file present") << QVariant() << true << false;
    QTest::newRow("recorded, file present") << QVariant(true) << true << true;
    QTest::newRow("recorded, file gone") << QVariant(true) << false << false;
    QTest::newRow("recorded false") << QVariant(false) << true << false;
    QTest::newRow("text \"true\"") << QVariant(QStringLiteral("true")) << true << true;
    QTest::newRow("integer 0") << QVariant(0) << true << false;
}

void TestContainerManager::containerExists() {
    QFETCH(QVariant, setting);
    QFETCH(bool, file);
    QFETCH(bool, expected);
    Rig& rig = *rig_;
    // An invalid QVariant stands for "never recorded": the setting is left unwritten, which is not
    // the same as writing false.
    if (setting.isValid()) {
        QVERIFY(rig.settings->setVariant(ContainerManager::kContainerCreatedKey, setting));
    }
    if (file) {
        placeContainer(rig);
    }
    QCOMPARE(rig.manager->isContainerExists(), expected);
}

void TestContainerManager::needRecreateContainer_data() {
    QTest::addColumn<bool>("olderFile");
    QTest::addColumn<bool>("pathIsOlderLocation");
    QTest::addColumn<bool>("expected");
    // A leftover at the older location asks for a new container only while the manager works with
    // another path. When that location is the path in use, the file there is the current
    // container.
    QTest::newRow("no file at the older location") << false << false << false;
    QTest::newRow("file at the older location") << true << false << true;
    QTest::newRow("older location in use") << true << true << false;
}

void TestContainerManager::needRecreateContainer() {
    QFETCH(bool, olderFile);
    QFETCH(bool, pathIsOlderLocation);
    QFETCH(bool, expected);
    Rig& rig = *rig_;
    const QString older = rig.platform->pathForContainer();
    if (olderFile) {
        QVERIFY(writeFile(older, "old"));
    }
    if (pathIsOlderLocation) {
        rig.manager->setContainerPath(older);
    }
    QCOMPARE(rig.manager->needRecreateContainer(), expected);
}

void TestContainerManager::damagedContainerAsksToBeRecreated() {
    Rig& rig = *rig_;
    placeContainer(rig);
    QByteArray bytes = readAll(rig.containerPath);
    // Offset 7096. Flipping a bit changes the byte whatever it held, where writing a fixed value
    // might not. The first 4096 bytes stay as they are, and the manager can still tell a right
    // password from a wrong one.
    bytes[4096 + 3000] = char(bytes[4096 + 3000] ^ 0x01);  // inside the first page
    QVERIFY(writeFile(rig.containerPath, bytes));
    // A wrong password stays one, damage or not.
    QCOMPARE(answerOf([&](OpenDelegate d) { rig.manager->openContainer("not it", d); }),
             OpenContainerResult::WrongPass);
    QVERIFY(!rig.manager->needRecreateContainer());
    // Only the right password reveals the damage. The answer is then UnknownError and the manager
    // remembers it: needRecreateContainer() turns true although there is no file at the older
    // location.
    QCOMPARE(answerOf([&](OpenDelegate d) { rig.manager->openContainer(kPassword, d); }),
             OpenContainerResult::UnknownError);
    QVERIFY(rig.manager->needRecreateContainer());
    QVERIFY(!rig.manager->isContainerOpened());
    QVERIFY(!rig.containerOpenBit());
}

// A missing file has size 0, not an error. The size follows the current path: after the switch to
// "other.bin", which doesn't exist, it is 0 again even though the first file is still there.
void TestContainerManager::sizePathAndPasswordCheck() {
    Rig& rig = *rig_;
    QCOMPARE(rig.manager->getContainerPath(), rig.containerPath);
    QCOMPARE(rig.manager->getContainerSize(), qint64(0));
    placeContainer(rig);
    QCOMPARE(rig.manager->getContainerSize(), QFileInfo(template_).size());
    // Checked on a container that was never opened through the manager.
    QVERIFY(rig.manager->isContainerPasswordValid(kPassword));
    QVERIFY(!rig.manager->isContainerPasswordValid(QStringLiteral("wrong")));

    const QString other = platform_->filePath(QStringLiteral("other.bin"));
    rig.manager->setContainerPath(other);
    QCOMPARE(rig.manager->getContainerPath(), other);
    QCOMPARE(rig.manager->getContainerSize(), qint64(0));
}

void TestContainerManager::creationRefusals_data() {
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("existing");
    QTest::addColumn<ContainerCreationResult>("expected");
    // A refusal has to come before anything is written. The first row starts without a file and
    // the second with a recorded one, and neither may change.
    QTest::newRow("empty password")
        << QString() << false << ContainerCreationResult::IncorrectPassword;
    QTest::newRow("recorded and present")
        << kPassword << true << ContainerCreationResult::AlreadyExist;
}

void TestContainerManager::creationRefusals() {
    QFETCH(QString, password);
    QFETCH(bool, existing);
    QFETCH(ContainerCreationResult, expected);
    Rig& rig = *rig_;
    if (existing) {
        placeContainer(rig);
        recordCreation(rig);
    }
    const QByteArray before = readAll(rig.containerPath);
    Catcher<ContainerCreationResult> result;
    Catcher<int> progress;
    // A progress delegate is passed as well, so that the test can show that a refused creation
    // reports no progress at all.
    rig.manager->createContainer(password, kSize, result.delegate(), progress.delegate());
    QTRY_COMPARE(result.values.size(), 1);
    QCOMPARE(result.values.first(), expected);
    QCOMPARE(readAll(rig.containerPath), before);
    QVERIFY(progress.values.isEmpty());
    QVERIFY(!rig.container->isOpen());
}

void TestContainerManager::creationKeepsAnUnrecordedFile_data() {
    QTest::addColumn<QByteArray>("earlier");
    QTest::addColumn<QString>("asideName");
    // A file without a record doesn't block creation, but its content is not thrown away: it is
    // renamed with a number before the extension. An empty file has nothing to keep and leaves no
    // copy behind.
    QTest::newRow("non-empty file") << QByteArray("earlier bytes") << "container(1).bin";
    QTest::newRow("empty file is replaced") << QByteArray() << QString();
}

void TestContainerManager::creationKeepsAnUnrecordedFile() {
    QFETCH(QByteArray, earlier);
    QFETCH(QString, asideName);
    Rig& rig = *rig_;
    QVERIFY(writeFile(rig.containerPath, earlier));
    Catcher<ContainerCreationResult> result;
    // An empty progress delegate is allowed; the result still arrives.
    rig.manager->createContainer(kPassword, kSize, result.delegate(), {});
    QTRY_COMPARE(result.values.size(), 1);
    QCOMPARE(result.values.first(), ContainerCreationResult::Success);
    QVERIFY(rig.manager->isContainerExists());
    QVERIFY(QFileInfo(rig.containerPath).size() >= kSize);

    // The pattern lists everything that starts with "container", so an unexpected extra copy fails
    // the comparison. QDir sorts by name, and "(" comes before ".", which puts "container(1).bin"
    // ahead of "container.bin".
    const QStringList files =
        QDir(platform_->getApplicationDirectory()).entryList({"container*"}, QDir::Files);
    if (asideName.isEmpty()) {
        QCOMPARE(files, QStringList({"container.bin"}));
    } else {
        QCOMPARE(files, QStringList({asideName, "container.bin"}));
        QCOMPARE(readAll(platform_->filePath(asideName)), earlier);
    }
}

void TestContainerManager::creationReportsProgressThenResult() {
    Rig& rig = *rig_;
    // A file left by an earlier move aside is not overwritten by the next one.
    QVERIFY(writeFile(platform_->filePath("container(1).bin"), "first"));
    QVERIFY(writeFile(rig.containerPath, "second"));

    // Both delegates write to one list, because the order between progress and result is what is
    // being tested; two catchers would lose it.
    QStringList order;
    QObject receiver;
    Delegate<ContainerCreationResult> result(&receiver, [&](ContainerCreationResult value) {
        order << QStringLiteral("result %1").arg(int(value));
    });
    Delegate<int> progress(&receiver,
                           [&](int value) { order << QStringLiteral("progress %1").arg(value); });
    rig.manager->createContainer(kPassword, kSize, result, progress);
    QTRY_VERIFY(order.contains("result 0"));
    // At least three entries, so with the result last there were two or more progress reports
    // before it, ending with 100.
    QVERIFY(order.size() > 2);
    QCOMPARE(order.last(), QStringLiteral("result 0"));
    QCOMPARE(order.at(order.size() - 2), QStringLiteral("progress 100"));
    // The record is written by the time the result arrives, so a caller reacting to it already
    // finds the container existing.
    QCOMPARE(rig.settings->get<bool>(ContainerManager::kContainerCreatedKey, false), true);
    QCOMPARE(readAll(platform_->filePath("container(1).bin")), QByteArray("first"));
    // Number 1 was taken, so the next free one was used and both earlier files survive.
    QCOMPARE(readAll(platform_->filePath("container(2).bin")), QByteArray("second"));

    // The progress receiver is let go with the result.
    const int seen = order.size();
    // Raises the container's signal by hand. If the manager were still passing progress on, the
    // list would grow once the posted events have been delivered.
    emit rig.container->callbackContainerCreationProgressChanged(50);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(order.size(), seen);
    // Creating did not open the container through the manager.
    QVERIFY(!rig.manager->isContainerOpened());
}

void TestContainerManager::failedCreationIsNotRecorded() {
    Rig& rig = *rig_;
    Catcher<ContainerCreationResult> result;
    // A size of 0 makes the creation fail with a password that is fine.
    rig.manager->createContainer(kPassword, 0, result.delegate(), {});
    QTRY_COMPARE(result.values.size(), 1);
    QCOMPARE(result.values.first(), ContainerCreationResult::NotEnoughtSpace);
    // Stays invalid if there is no entry. The failure must not write the setting in any form, not
    // even as false.
    QVariant recorded;
    rig.settings->getVariant(ContainerManager::kContainerCreatedKey, &recorded);
    QVERIFY(!recorded.isValid());
    QVERIFY(!rig.manager->isContainerExists());
}

void TestContainerManager::openResults_data() {
    QTest::addColumn<bool>("file");
    QTest::addColumn<QString>("password");
    QTest::addColumn<OpenContainerResult>("expected");
    QTest::newRow("right password") << true << kPassword << OpenContainerResult::Ok;
    QTest::newRow("wrong password") << true << "not it" << OpenContainerResult::WrongPass;
    // A missing file is not reported as a wrong password, so a caller can tell the two cases
    // apart.
    QTest::newRow("no file") << false << kPassword << OpenContainerResult::UnknownError;
}

void TestContainerManager::openResults() {
    QFETCH(bool, file);
    QFETCH(QString, password);
    QFETCH(OpenContainerResult, expected);
    Rig& rig = *rig_;
    if (file) {
        placeContainer(rig);
    }
    // The PIN is stored before every attempt, so the checks below show that only a successful open
    // wraps the password.
    rig.model->preset(QStringLiteral("1234"));
    QCOMPARE(answerOf([&](OpenDelegate d) { rig.manager->openContainer(password, d); }), expected);
    const bool ok = expected == OpenContainerResult::Ok;
    QCOMPARE(rig.manager->isContainerOpened(), ok);
    QCOMPARE(rig.containerOpenBit(), ok);
    QCOMPARE(rig.manager->canBeOpenedByPinCode(), ok);
    // After a refused open there is no wrapped password, and even the stored PIN yields an empty
    // string.
    QCOMPARE(rig.manager->decodeContainerPasswordByPin(QStringLiteral("1234")),
             ok ? kPassword : QString());
    // A refused open leaves the manager ready for the next attempt.
    if (!ok && file) {
        QCOMPARE(answerOf([&](OpenDelegate d) { rig.manager->openContainer(kPassword, d); }),
                 OpenContainerResult::Ok);
    }
}

// The empty password is turned down before the manager looks at its state: on an open container
// the answer is WrongPass, not AlreadyOpened. The container is not asked either time, and an open
// one stays open.
void TestContainerManager::emptyPasswordIsWrongPassInEveryState() {
    Rig& rig = *rig_;
    placeContainer(rig);
    QCOMPARE(answerOf([&](OpenDelegate d) { rig.manager->openContainer(QString(), d); }),
             OpenContainerResult::WrongPass);
    QCOMPARE(rig.container->openCalls, 0);
    QVERIFY(!rig.manager->isContainerOpened());

    QCOMPARE(answerOf([&](OpenDelegate d) { rig.manager->openContainer(kPassword, d); }),
             OpenContainerResult::Ok);
    QCOMPARE(answerOf([&](OpenDelegate d) { rig.manager->openContainer(QString(), d); }),
             OpenContainerResult::WrongPass);
    QCOMPARE(rig.container->openCalls, 1);
    QVERIFY(rig.manager->isContainerOpened());
}

void TestContainerManager::secondOpenWhileOpening() {
    Rig& rig = *rig_;
    placeContainer(rig);
    // Keeps the first request pending, so the second one surely meets a manager that is still
    // opening.
    rig.container->hold = true;
    Catcher<OpenContainerResult> first;
    rig.manager->openContainer(kPassword, first.delegate());
    // Answered at once and without reaching the container, while the first request keeps its
    // delegate and stays unanswered.
    QCOMPARE(answerOf([&](OpenDelegate d) { rig.manager->openContainer(kPassword, d); }),
             OpenContainerResult::OpeningInProgress);
    QCOMPARE(rig.container->openCalls, 1);
    QVERIFY(first.values.isEmpty());

    rig.container->release();
    QTRY_COMPARE(first.values, QList<OpenContainerResult>({OpenContainerResult::Ok}));
    QVERIFY(rig.manager->isContainerOpened());

    // Created only now, so that the log holds just the refusal on an open container. The message
    // is matched with its number and both spaces.
    LogCapture log;
    QCOMPARE(answerOf([&](OpenDelegate d) { rig.manager->openContainer(kPassword, d); }),
             OpenContainerResult::AlreadyOpened);
    QVERIFY2(log.text().contains("----------- Can't open:  2"), qPrintable(log.text()));
    QCOMPARE(rig.container->openCalls, 1);
}

// A stop lets go of the pending delegate. The container's late result must neither reach the
// caller nor turn the manager to open after it was stopped.
void TestContainerManager::stopWhileOpeningDropsTheAnswer() {
    Rig& rig = *rig_;
    placeContainer(rig);
    rig.container->hold = true;
    Catcher<OpenContainerResult> first;
    rig.manager->openContainer(kPassword, first.delegate());
    rig.manager->deinitialize();
    QVERIFY(!rig.manager->isContainerOpened());

    rig.container->release();
    QCoreApplication::sendPostedEvents();
    QVERIFY(first.values.isEmpty());

    // Back to Closed: the next open after a start is not "in progress".
    QVERIFY(rig.manager->initialize());
    QCOMPARE(answerOf([&](OpenDelegate d) { rig.manager->openContainer(kPassword, d); }),
             OpenContainerResult::Ok);
    // Checked again because the new open might have answered the old delegate along with its own.
    QVERIFY(first.values.isEmpty());
}

void TestContainerManager::stopPublishesLockState_data() {
    QTest::addColumn<QString>("pin");
    // Stopping an open container clears the open bit in both rows, but the locked-by-PIN bit is
    // set only if a PIN can unlock it again.
    QTest::newRow("PIN set") << "1234";
    QTest::newRow("no PIN") << "";
}

void TestContainerManager::stopPublishesLockState() {
    QFETCH(QString, pin);
    Rig& rig = *rig_;
    openWithStored(rig, pin);
    QVERIFY(rig.containerOpenBit());
    QVERIFY(!rig.lockedByPinBit());

    rig.stop();
    QVERIFY(!rig.manager->isContainerOpened());
    QVERIFY(!rig.containerOpenBit());
    QCOMPARE(rig.lockedByPinBit(), !pin.isEmpty());
    // The wrapped password outlives the stop.
    QCOMPARE(rig.manager->canBeOpenedByPinCode(), !pin.isEmpty());
}

void TestContainerManager::refusedPinOpenEndsPinOpening() {
    Rig& rig = *rig_;
    openWithStored(rig, QStringLiteral("1234"));
    rig.stop();
    QVERIFY(rig.start());
    QVERIFY(rig.manager->canBeOpenedByPinCode());

    // A wrong PIN can't be recognised by unwrapping alone: it gives a wrong password, which goes
    // to the container and is refused there. So openCalls rises from 1, the first open, to 2. That
    // one refusal costs the wrapped password.
    QCOMPARE(answerOf([&](OpenDelegate d) {
                 rig.manager->openContainerByPinCode(QStringLiteral("9999"), d);
             }),
             OpenContainerResult::WrongPass);
    QCOMPARE(rig.container->openCalls, 2);
    QVERIFY(!rig.manager->canBeOpenedByPinCode());
    QVERIFY(!rig.manager->isContainerOpened());

    // The right PIN no longer helps, and the container is not asked.
    QCOMPARE(answerOf([&](OpenDelegate d) {
                 rig.manager->openContainerByPinCode(QStringLiteral("1234"), d);
             }),
             OpenContainerResult::WrongPass);
    QCOMPARE(rig.container->openCalls, 2);
    // The full password is the way back in after that.
    QCOMPARE(answerOf([&](OpenDelegate d) { rig.manager->openContainer(kPassword, d); }),
             OpenContainerResult::Ok);
}

void TestContainerManager::pinChanges_data() {
    QTest::addColumn<QString>("storedPin");
    QTest::addColumn<QStringList>("newPins");
    QTest::addColumn<QString>("openingPin");
    // An empty openingPin means that no PIN opens the container afterwards. Without a PIN at the
    // open the manager keeps the plain password, so one set later can wrap it. Removing a PIN
    // gives up the wrapped password and leaves no plain one, so a PIN set after that has nothing
    // to wrap: "1234", "", "4321" ends with no PIN opening.
    QTest::newRow("set while open") << "" << QStringList{"1234"} << "1234";
    QTest::newRow("changed") << "1234" << QStringList{"5678"} << "5678";
    QTest::newRow("changed twice") << "1234" << QStringList{"5678", "0000"} << "0000";
    QTest::newRow("removed") << "1234" << QStringList{""} << "";
    QTest::newRow("removed, then set") << "1234" << QStringList{"", "4321"} << "";
    QTest::newRow("set, removed, set") << "" << QStringList{"1111", "", "2222"} << "";
}

void TestContainerManager::pinChanges() {
    QFETCH(QString, storedPin);
    QFETCH(QStringList, newPins);
    QFETCH(QString, openingPin);
    Rig& rig = *rig_;
    openWithStored(rig, storedPin);
    for (const QString& pin : qAsConst(newPins)) {
        // Unlike preset(), this is a change the manager hears of, and it wraps the password anew
        // while the container is open.
        rig.model->setPinCode(pin);
    }
    QCOMPARE(rig.manager->canBeOpenedByPinCode(), !openingPin.isEmpty());
    if (openingPin.isEmpty()) {
        return;
    }
    QCOMPARE(rig.manager->decodeContainerPasswordByPin(openingPin), kPassword);
    // Goes through a full stop and start, so the PIN is tested on the wrapped password that
    // survives, not on a container that is still open.
    rig.stop();
    QVERIFY(rig.start());
    QCOMPARE(answerOf([&](OpenDelegate d) { rig.manager->openContainerByPinCode(openingPin, d); }),
             OpenContainerResult::Ok);
}

void TestContainerManager::biometricKeyChanges_data() {
    QTest::addColumn<QString>("storedPin");
    QTest::addColumn<QString>("storedKey");
    QTest::addColumn<QString>("newKey");
    QTest::addColumn<bool>("opensByKey");
    QTest::addColumn<bool>("warning");
    // A biometric key only works beside a PIN. Without one the manager logs a warning and wraps
    // nothing for the key; taking a key away is normal and logs none.
    QTest::newRow("set with a PIN") << "1234"
                                    << ""
                                    << "bio-key" << true << false;
    QTest::newRow("replaced") << "1234"
                              << "old-key"
                              << "bio-key" << true << false;
    QTest::newRow("removed") << "1234"
                             << "old-key"
                             << "" << false << false;
    QTest::newRow("set without a PIN") << ""
                                       << ""
                                       << "bio-key" << false << true;
}

void TestContainerManager::biometricKeyChanges() {
    QFETCH(QString, storedPin);
    QFETCH(QString, storedKey);
    QFETCH(QString, newKey);
    QFETCH(bool, opensByKey);
    QFETCH(bool, warning);
    Rig& rig = *rig_;
    openWithStored(rig, storedPin, storedKey);
    QCOMPARE(rig.manager->canBeOpenedByBiometricKey(), !storedKey.isEmpty());

    // Started after the open, so it covers the key change alone. The comparison works both ways:
    // the warning has to be absent in the other rows.
    LogCapture log;
    rig.model->setBiometricKey(newKey);
    QCOMPARE(log.text().contains("c.files.   \"containerManager_\" BiometricKey set without pin!"),
             warning);
    QCOMPARE(rig.manager->canBeOpenedByBiometricKey(), opensByKey);
    if (!opensByKey) {
        return;
    }
    rig.stop();
    QVERIFY(rig.start());
    QCOMPARE(answerOf([&](OpenDelegate d) { rig.manager->openContainerByBiometricKey(newKey, d); }),
             OpenContainerResult::Ok);
}

void TestContainerManager::passwordChange_data() {
    QTest::addColumn<QString>("pin");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("keyRemovedMeanwhile");
    QTest::newRow("PIN and biometric key") << "1234"
                                           << "bio-key" << false;
    QTest::newRow("biometric key gone") << "1234"
                                        << "bio-key" << true;
    QTest::newRow("PIN only") << "1234"
                              << "" << false;
    QTest::newRow("no PIN") << ""
                            << "" << false;
}

void TestContainerManager::passwordChange() {
    QFETCH(QString, pin);
    QFETCH(QString, key);
    QFETCH(bool, keyRemovedMeanwhile);
    Rig& rig = *rig_;
    const QString newPassword = QStringLiteral("New-Password");
    openWithStored(rig, pin, key);
    if (keyRemovedMeanwhile) {
        // Stored without the manager hearing of it.
        rig.model->preset(pin);
    }

    // Both refusals, a wrong old password and an empty new one, must leave the wrapped passwords
    // as they were. The PIN still unwraps the old password.
    QVERIFY(!rig.manager->changePassword(QStringLiteral("not it"), newPassword));
    QVERIFY(!rig.manager->changePassword(kPassword, QString()));
    QCOMPARE(rig.manager->decodeContainerPasswordByPin(pin), pin.isEmpty() ? QString() : kPassword);
    // Also true in the row where the model has lost its key: the manager answers from its own
    // wrapped password and not from the model.
    QCOMPARE(rig.manager->canBeOpenedByBiometricKey(), !key.isEmpty());

    // Wraps the new password with the PIN and key the model holds now. If the key is gone by then,
    // its wrapped password is dropped, as it would otherwise keep the old password.
    QVERIFY(rig.manager->changePassword(kPassword, newPassword));
    QCOMPARE(rig.manager->canBeOpenedByPinCode(), !pin.isEmpty());
    if (!pin.isEmpty()) {
        QCOMPARE(rig.manager->decodeContainerPasswordByPin(pin), newPassword);
    } else {
        // The plain copy follows: a PIN set now wraps the new password.
        rig.model->setPinCode(QStringLiteral("4321"));
        QCOMPARE(rig.manager->decodeContainerPasswordByPin(QStringLiteral("4321")), newPassword);
    }
    const bool biometric = !key.isEmpty() && !keyRemovedMeanwhile;
    QCOMPARE(rig.manager->canBeOpenedByBiometricKey(), biometric);
    if (biometric) {
        QCOMPARE(rig.manager->decodeContainerPasswordByBiometricKey(key), newPassword);
    }
}

// passwordChange() only unwraps; here the container itself has to accept the result. After the
// change an old password left under the key would be refused.
void TestContainerManager::biometricOpenAfterPasswordChange() {
    Rig& rig = *rig_;
    openWithStored(rig, QStringLiteral("1234"), QStringLiteral("bio-key"));
    QVERIFY(rig.manager->changePassword(kPassword, QStringLiteral("New-Password")));
    rig.stop();
    QVERIFY(rig.start());
    QCOMPARE(answerOf([&](OpenDelegate d) {
                 rig.manager->openContainerByBiometricKey(QStringLiteral("bio-key"), d);
             }),
             OpenContainerResult::Ok);
    // Opening by key leaves the PIN's wrapped password usable.
    QVERIFY(rig.manager->canBeOpenedByPinCode());
}

void TestContainerManager::whitespacePasswordReopensByPin() {
    Rig& rig = *rig_;
    // Whitespace at both ends has to survive creation, opening, wrapping and unwrapping. Trimming
    // in just one of these steps would make the last open fail. The template can't be used because
    // its password is fixed.
    const QString password = QStringLiteral("  spaced out\t");
    Catcher<ContainerCreationResult> created;
    rig.manager->createContainer(password, kSize, created.delegate(), {});
    QTRY_COMPARE(created.values.size(), 1);
    QCOMPARE(created.values.first(), ContainerCreationResult::Success);
    rig.model->preset(QStringLiteral("1234"));
    QCOMPARE(answerOf([&](OpenDelegate d) { rig.manager->openContainer(password, d); }),
             OpenContainerResult::Ok);
    rig.stop();
    QVERIFY(rig.start());
    QCOMPARE(answerOf([&](OpenDelegate d) {
                 rig.manager->openContainerByPinCode(QStringLiteral("1234"), d);
             }),
             OpenContainerResult::Ok);
}

void TestContainerManager::requestsByNameFromAnotherThread() {
    rig_.reset();
    // A directory of its own: connections are registered per thread under the file's path.
    const auto platform = std::make_shared<DirPlatform>();
    CoreThreadPool pool;
    const std::shared_ptr<CoreThread> thread = pool.thread(CoreThreadPool::CoreExecutionThread);
    QVERIFY(thread);
    // Gives postSyncCall() a target on the core thread before any component exists there.
    QObject anchor;
    anchor.moveToThread(thread.get());
    std::unique_ptr<Rig> rig;
    // Built on that thread, so objects created in the constructor belong to it. The call waits,
    // which makes capturing locals by reference possible.
    postSyncCall(&anchor, [&]() { rig = std::make_unique<Rig>(platform, thread); });
    QVERIFY(rig);
    QCOMPARE(rig->manager->thread(), thread.get());
    placeContainer(*rig);

    Catcher<OpenContainerResult> opened;
    // Q_ARG passes a type by its spelled name, so the full name is used here and not the
    // OpenDelegate alias. This also checks that the method can be called by name with that type,
    // which the compiler can't.
    QVERIFY(QMetaObject::invokeMethod(
        rig->manager.get(), "openContainer", Qt::QueuedConnection, Q_ARG(QString, kPassword),
        Q_ARG(CoreApi::OpenContainerResultDelegate, opened.delegate())));
    QTRY_COMPARE(opened.values, QList<OpenContainerResult>({OpenContainerResult::Ok}));
    // The answer comes back on the thread where the catcher was made, not on the manager's.
    QCOMPARE(opened.threads.first(), QThread::currentThread());
    bool open = false;
    // The state is read on the manager's own thread, so nothing there can change it at the same
    // time.
    postSyncCall(rig->manager.get(), [&]() { open = rig->manager->isContainerOpened(); });
    QVERIFY(open);

    // A request that reaches a stopped manager is dropped.
    rig->manager->deinitialize();
    Catcher<OpenContainerResult> dropped;
    QVERIFY(QMetaObject::invokeMethod(
        rig->manager.get(), "openContainer", Qt::QueuedConnection, Q_ARG(QString, kPassword),
        Q_ARG(CoreApi::OpenContainerResultDelegate, dropped.delegate())));
    // An empty synchronous call as a barrier: events posted to one object are handled in order, so
    // the request before it has been dealt with when this returns. An answer would then be queued
    // for this thread, and the next line would deliver it.
    postSyncCall(rig->manager.get(), []() {});
    QCoreApplication::sendPostedEvents();
    QVERIFY(dropped.values.isEmpty());

    // The parts are taken down on the thread they live on, and the pool, declared earlier, is
    // still running then.
    postSyncCall(&anchor, [&]() {
        rig->container->deinitialize();
        rig.reset();
    });
}

void TestContainerManager::endToEnd() {
    // Distinctive texts, so that finding one in the log can't be a coincidence.
    const QString first = QStringLiteral("First-Secret-4711");
    const QString second = QStringLiteral("Second-Secret-0815");
    // Both captures start before the first request, so the search at the end covers the whole life
    // of the container.
    LogCapture log;
    StderrCapture err;
    {
        Rig& rig = *rig_;
        QVERIFY(!rig.manager->isContainerExists());

        QList<int> progress;
        Catcher<ContainerCreationResult> created;
        QObject receiver;
        rig.manager->createContainer(first, kSize, created.delegate(),
                                     Delegate<int>(&receiver, [&](int p) { progress << p; }));
        QTRY_COMPARE(created.values.size(), 1);
        QCOMPARE(created.values.first(), ContainerCreationResult::Success);
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.last(), 100);
        QVariant recorded;
        // The literal name is used here and not the constant: it is stored on disk, so renaming it
        // would make existing containers look unrecorded.
        rig.settings->getVariant(QStringLiteral("container_created"), &recorded);
        QCOMPARE(recorded, QVariant(true));
        QVERIFY(rig.manager->isContainerExists());

        QCOMPARE(answerOf([&](OpenDelegate d) { rig.manager->openContainer(first, d); }),
                 OpenContainerResult::Ok);
        QVERIFY(rig.containerOpenBit());
        // Set while the container is open without a PIN, so the manager wraps the plain password
        // it still holds.
        rig.model->setPinCode(QStringLiteral("1234"));
        QVERIFY(rig.manager->canBeOpenedByPinCode());

        // Lock: the core stops and starts again.
        rig.stop();
        QVERIFY(rig.lockedByPinBit());
        QVERIFY(!rig.containerOpenBit());
        QVERIFY(rig.start());
        QCOMPARE(answerOf([&](OpenDelegate d) {
                     rig.manager->openContainerByPinCode(QStringLiteral("1234"), d);
                 }),
                 OpenContainerResult::Ok);
        QVERIFY(rig.containerOpenBit());
        QVERIFY(!rig.lockedByPinBit());

        QVERIFY(rig.manager->changePassword(first, second));
        rig.stop();
    }
    // A new process: nothing held in memory, only the file and the unencrypted settings.
    rig_ = std::make_unique<Rig>(platform_);
    Rig& rig = *rig_;
    // The record and the file are enough to find the container again. The wrapped passwords were
    // held in memory only, so a new manager can't open by PIN until the full password has been
    // given once.
    QVERIFY(rig.manager->isContainerExists());
    QVERIFY(!rig.manager->canBeOpenedByPinCode());
    // Shows that the change reached the file: the new rig knows nothing of the old one, and the
    // first password is refused.
    QCOMPARE(answerOf([&](OpenDelegate d) { rig.manager->openContainer(first, d); }),
             OpenContainerResult::WrongPass);
    QCOMPARE(answerOf([&](OpenDelegate d) { rig.manager->openContainer(second, d); }),
             OpenContainerResult::Ok);
    QVERIFY(rig.manager->isContainerOpened());

    const QString logged = log.text() + err.text();
    // Without any captured text the next check would pass without proving anything.
    QVERIFY(!logged.isEmpty());
    QVERIFY2(!logged.contains(first) && !logged.contains(second), qPrintable(logged));
}

// Runs the tests under a QCoreApplication, which needs no display but gives the delegates their
// event loop. The class has Q_OBJECT in a .cpp file, so its generated code is included below.
QTEST_GUILESS_MAIN(TestContainerManager)
#include "tst_containermanager.moc"
