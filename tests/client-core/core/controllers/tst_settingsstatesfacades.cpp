/*
 * Tests the facades through which the application reaches plain settings, encrypted settings and
 * the core's state word. Values are written and read through a facade, or put into the storage
 * beneath it, and the answers are collected by delegates that deliver at once. The state tests
 * change the dispatcher from queued calls or another thread and check what the facade emits and on
 * which thread. Each test builds its own storage or dispatcher, so nothing is shared between them.
 */
#include <QtTest>

#include <thread>

#include "../storages/encryptedstoragetestsupport.h"
#include "../storages/storagetestsupport.h"
#include "core/components/statedispatcher.h"
#include "core/controllers/settingsencryptedcontroller.h"
#include "core/controllers/settingsunencryptedcontroller.h"
#include "core/controllers/statedispatchercontroller.h"
#include "core/storages/local_settings_storage.h"
#include "core/storages/settings.h"

using nuvaro::settings::Settings;

namespace {

// Answers delivered at once on the answering thread.
struct Answers {
    // Filled in the order the answers arrive, so comparing a whole list also checks their number.
    QStringList texts;
    QList<bool> flags;
    // The delegate keeps a pointer to this object, which therefore has to stay in place until the
    // answer has come. With direct delivery that is before the facade's call returns.
    CoreApi::SettingsUnencryptedGetValueDelegate text() {
        return {DirectDelivery, [this](const QString& v) { texts << v; }};
    }
    Delegate<bool> flag() {
        return {DirectDelivery, [this](bool v) { flags << v; }};
    }
};

}  // namespace

class TestSettingsStatesFacades : public QObject {
    Q_OBJECT
private slots:
    void unencryptedValuesReadAsText_data();
    void unencryptedValuesReadAsText();
    void encryptedKeyStaysInItsSection();
    void queuedStateCallsReachTheDispatcherWhileStopped();
    void stateChangeFromAnotherThreadIsEmittedOnTheFacadeThread();
    void consentRelaysItsValuesUnchanged();
};

// The facade writes text only, so the number and the map go in through the settings object, and
// viaFacade tells the two ways apart. The nullText column is needed because QString compares a
// null string equal to an empty one.
void TestSettingsStatesFacades::unencryptedValuesReadAsText_data() {
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("viaFacade");
    QTest::addColumn<QString>("read");
    QTest::addColumn<bool>("nullText");

    // A key that was never written reads as an empty string that is not null, unlike a value that
    // is no text.
    QTest::newRow("missing") << QVariant() << false << QString("") << false;
    QTest::newRow("number") << QVariant(qlonglong(-1234567890123)) << false
                            << QString("-1234567890123") << false;
    QTest::newRow("text") << QVariant(QStringLiteral("dark")) << true << QString("dark") << false;
    QTest::newRow("empty") << QVariant(QString("")) << true << QString("") << false;
    QVariantMap map;
    map.insert(QStringLiteral("a"), 1);
    // A map has no text form in QVariant, so the conversion gives a null string.
    QTest::newRow("not text") << QVariant(map) << false << QString() << true;
}

void TestSettingsStatesFacades::unencryptedValuesReadAsText() {
    QFETCH(QVariant, stored);
    QFETCH(bool, viaFacade);
    QFETCH(QString, read);
    QFETCH(bool, nullText);

    // Declared first and so destroyed last: the files are removed after the database and the
    // settings that use them are gone.
    QTemporaryDir dir;
    storagetest::PlainDatabase db(dir.filePath(QStringLiteral("unencrypted_db_file")));
    auto settings = std::make_shared<Settings>(nullptr, dir.filePath("settings.json"), db.db());
    QVERIFY(settings->initialize());
    SettingsUnencryptedController facade(nullptr, settings);
    QVERIFY(facade.initialize());

    Answers answers;
    const QString key = QStringLiteral("ui/value");
    if (viaFacade) {
        facade.set(key, stored.toString(), answers.flag());
        QCOMPARE(answers.flags, QList<bool>{true});
    } else if (stored.isValid()) {
        // The missing row has an invalid value and comes past both branches, so nothing is written
        // and the read meets an absent key.
        QVERIFY(settings->setVariant(key, stored));
    }
    facade.get(key, answers.text());
    QCOMPARE(answers.texts.size(), 1);
    QCOMPARE(answers.texts.first(), read);
    QCOMPARE(answers.texts.first().isNull(), nullText);
}

void TestSettingsStatesFacades::encryptedKeyStaysInItsSection() {
    encryptedstoragetest::Container container;
    QVERIFY(container.isReady());
    auto storage = std::make_shared<LocalSettingsStorage>(nullptr, container.db());
    QVERIFY(storage->initialize());
    SettingsEncryptedController facade(nullptr, storage);
    QVERIFY(facade.initialize());

    Answers answers;
    const QString key = QStringLiteral("theme");
    facade.set(QStringLiteral("first"), key, QStringLiteral("one"), answers.flag());
    facade.set(QStringLiteral("second"), key, QStringLiteral("two"), answers.flag());
    QCOMPARE(answers.flags, (QList<bool>{true, true}));
    facade.get(QStringLiteral("first"), key, answers.text());
    facade.get(QStringLiteral("second"), key, answers.text());
    // This section was never written. The empty answer shows that a key is not looked up in other
    // sections when its own has none.
    facade.get(QStringLiteral("third"), key, answers.text());
    QCOMPARE(answers.texts, (QStringList{"one", "two", ""}));

    // Written as a permanent row, not a temporary one.
    QCOMPARE(encryptedstoragetest::scalar(
                 container.db(),
                 "SELECT isTemp FROM Settings WHERE section = 'first' AND key = 'theme'")
                 .toInt(),
             0);
}

void TestSettingsStatesFacades::queuedStateCallsReachTheDispatcherWhileStopped() {
    auto dispatcher = std::make_shared<CoreApi::StateDispatcher>(nullptr);
    QVERIFY(dispatcher->initialize());
    CoreApi::StateDispatcherController facade(nullptr, dispatcher);
    // Up and down again, as while the core stops: queued calls still arrive.
    QVERIFY(facade.initialize());
    // The facade goes down before the calls are made, so their arrival can't depend on it being
    // initialised.
    facade.deinitialize();
    QVERIFY(!facade.isInitialized());

    // The method is found by its name at run time, and a wrong name makes invokeMethod return
    // false. The spelling in these strings must match the facade's methods exactly, even where it
    // differs from the getter's.
    QVERIFY(QMetaObject::invokeMethod(&facade, "setToneIsPlayingState", Qt::QueuedConnection,
                                      Q_ARG(bool, true)));
    QVERIFY(QMetaObject::invokeMethod(&facade, "setRingPushRecievedState", Qt::QueuedConnection,
                                      Q_ARG(bool, true)));
    // Queued calls run when the event loop does, which this wait provides. One bit is read from
    // the dispatcher and the other through the facade, so the facade's getter is shown to work
    // while stopped as well.
    QTRY_VERIFY(dispatcher->getCurrentState()->isToneIsPlayingState());
    QTRY_VERIFY(facade.getCurrentState()->isRingPushReceivedState());
}

void TestSettingsStatesFacades::stateChangeFromAnotherThreadIsEmittedOnTheFacadeThread() {
    auto dispatcher = std::make_shared<CoreApi::StateDispatcher>(nullptr);
    QVERIFY(dispatcher->initialize());
    CoreApi::StateDispatcherController facade(nullptr, dispatcher);

    QList<QThread*> threads;
    QList<bool> ringing;
    // The direct connection is what makes the test work. It runs the lambda on whichever thread
    // emits; with the default connection it would run on this object's thread in any case and hide
    // an emit from the wrong one.
    connect(&facade, &CoreApi::StatesGeneratedInterface::callbackStateChanged, this,
            [&](std::shared_ptr<CoreApi::CoreStateGeneratedInterface> state) {
                threads << QThread::currentThread();
                ringing << state->isRingingState();
            },
            Qt::DirectConnection);

    // Two changes are made before the facade's thread handles either. Reading true and then false
    // shows that each signal carries the state of its own change and not the latest one.
    std::thread network([&dispatcher]() {
        dispatcher->setRingingState(true);
        dispatcher->setRingingState(false);
    });
    // Joined before the event loop runs, so from here on the two lists are touched by this thread
    // alone.
    network.join();
    QTRY_COMPARE(ringing, (QList<bool>{true, false}));
    QCOMPARE(threads, (QList<QThread*>{facade.thread(), facade.thread()}));
}

void TestSettingsStatesFacades::consentRelaysItsValuesUnchanged() {
    auto dispatcher = std::make_shared<CoreApi::StateDispatcher>(nullptr);
    CoreApi::StateDispatcherController facade(nullptr, dispatcher);

    QSignalSpy completed(dispatcher.get(),
                         &CoreApi::StateDispatcherInterface::callbackPaybotConsentCompleted);
    // The way down: the dispatcher has to emit within this call, since the spy is read straight
    // after it. The null last argument has to arrive as an empty string.
    facade.paybotConsentCompleted(false, QStringLiteral("consent-7"), QString());
    QCOMPARE(completed.size(), 1);
    QCOMPARE(completed.at(0).at(0).toBool(), false);
    QCOMPARE(completed.at(0).at(1).toString(), QStringLiteral("consent-7"));
    QVERIFY(completed.at(0).at(2).toString().isEmpty());

    QSignalSpy asked(&facade, &CoreApi::StatesGeneratedInterface::callbackPaybotConsent);
    // The way up: the dispatcher's request comes out of the facade as its own signal, with the
    // three values in the same order.
    emit dispatcher->callbackPaybotConsent(42, QStringLiteral("https://pay.example/c"),
                                           QStringLiteral("consent-8"));
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.at(0).at(0).toLongLong(), 42);
    QCOMPARE(asked.at(0).at(1).toString(), QStringLiteral("https://pay.example/c"));
    QCOMPARE(asked.at(0).at(2).toString(), QStringLiteral("consent-8"));
}

QTEST_GUILESS_MAIN(TestSettingsStatesFacades)
#include "tst_settingsstatesfacades.moc"
