#include <QtTest>

#include "models/opencontainermodel.h"
#include "readonlymount.h"
#include "servicefixture.h"

// The open-container screen's model over a Client whose core has a container protected by a
// user password: the error text of each answer, cleared when an attempt starts, and the
// container opened by the right password. The steps run in order over one core.

using CoreApi::OpenContainerResult;

class TestOpenContainerModel : public servicetest::ServiceFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void resultTexts_data();
    void resultTexts();
    void wrongPassword();
    void secondWrongAttemptClearsFirst();
    void readOnlyContainerIsSaid();
    void rightPasswordOpens();
    void openedAlready();

private:
    // Opens with the password and waits for that many changes of the error text.
    void attempt(const QString& password, int changes);

    std::unique_ptr<OpenContainerModel> model_;
    QString noMounts_;
};

void TestOpenContainerModel::initTestCase() {
    // Before the core's threads, so that they open files through the test's own mounts.
    noMounts_ = readonlymount::unavailable();
    makeCore();
    if (QTest::currentTestFailed()) return;
    makeClient();
    if (QTest::currentTestFailed()) return;
    client_->coreService()->startCore();
    QVERIFY(api_->isCoreStarted());
    createContainerThroughFacade();
    if (QTest::currentTestFailed()) return;
    model_ = std::make_unique<OpenContainerModel>();
    answers_.watch(model_.get(), &OpenContainerModel::errorMessageChanged, "error");
    answers_.watch(client_->containerService(), &ContainerService::containerOpened, "opened");
}

void TestOpenContainerModel::cleanupTestCase() {
    model_.reset();
    stopAll();
}

void TestOpenContainerModel::cleanup() {
    answers_.verify();
    answers_.clear();
}

void TestOpenContainerModel::attempt(const QString& password, int changes) {
    model_->openContainer(password);
    QVERIFY(answers_.waitFor("error", changes));
    settle();
}

void TestOpenContainerModel::resultTexts_data() {
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("text");
    QTest::newRow("ok keeps the text") << 0 << "before";
    QTest::newRow("in progress") << 1 << "Container opening is already in progress";
    QTest::newRow("already opened") << 2 << "The container is already opened";
    QTest::newRow("wrong password") << 3 << "Invalid container password";
    QTest::newRow("unknown error") << 4 << "Unknown container error";
    QTest::newRow("beyond") << 7 << "Unknown container opening result: 7";
}

void TestOpenContainerModel::resultTexts() {
    QFETCH(int, result);
    QFETCH(QString, text);
    OpenContainerModel model;
    model.setErrorMessage(QStringLiteral("before"));
    model.handleOpenContainerResult(OpenContainerResult(result));
    QCOMPARE(model.errorMessage(), text);
}

void TestOpenContainerModel::wrongPassword() {
    attempt(QStringLiteral("wrong"), 1);
    QCOMPARE(model_->errorMessage(), QStringLiteral("Invalid container password"));
    QCOMPARE(answers_.firsts<QString>("error"), QStringList{"Invalid container password"});
    QCOMPARE(answers_.count("opened"), 0);
}

void TestOpenContainerModel::secondWrongAttemptClearsFirst() {
    attempt(QStringLiteral("wrong"), 2);
    QCOMPARE(answers_.firsts<QString>("error"),
             (QStringList{QString(), "Invalid container password"}));
}

// A container on a read-only mount opens for no password: the screen says why as it shows and
// after an attempt, not that the password was wrong; writable again, it opens (next test).
void TestOpenContainerModel::readOnlyContainerIsSaid() {
    if (!noMounts_.isEmpty()) {
        QSKIP(qPrintable(noMounts_));
    }
    const QString file = platform_->getApplicationDirectory() + QStringLiteral("/container.bin");
    QVERIFY(readonlymount::bind(file));
    const auto release = qScopeGuard([&file] { QVERIFY(readonlymount::release(file)); });
    const QString text = QStringLiteral("The container is read-only: nothing can be saved");
    {
        OpenContainerModel shown;
        QCOMPARE(shown.errorMessage(), text);
    }
    attempt(twocores::kContainerPassword, 2);
    QCOMPARE(answers_.firsts<QString>("error"), (QStringList{QString(), text}));
    QCOMPARE(answers_.count("opened"), 0);
    QVERIFY(!client_->containerService()->isContainerOpened());
}

void TestOpenContainerModel::rightPasswordOpens() {
    model_->openContainer(twocores::kContainerPassword);
    QVERIFY(answers_.waitFor("opened", 1));
    settle();
    QCOMPARE(model_->errorMessage(), QString());
    QCOMPARE(answers_.firsts<QString>("error"), QStringList{QString()});
    QVERIFY(client_->containerService()->isContainerOpened());
}

void TestOpenContainerModel::openedAlready() {
    attempt(twocores::kContainerPassword, 1);
    QCOMPARE(model_->errorMessage(), QStringLiteral("The container is already opened"));
    QCOMPARE(answers_.count("opened"), 0);
}

QTEST_GUILESS_MAIN(TestOpenContainerModel)
#include "tst_opencontainermodel.moc"
