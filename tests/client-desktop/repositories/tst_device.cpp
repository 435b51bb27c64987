#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QtTest>

#include "entries/device.h"

// The device value: equality field by field, an operating system outside the list kept, the
// value and its list through a queued signal, and its enumeration in QML.

Q_DECLARE_METATYPE(Device::Os)

namespace {

const QDateTime kRegistered = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);

class DeviceSender : public QObject {
    Q_OBJECT
signals:
    void sent(Device device, QList<Device> devices);
};

}  // namespace

class TestDevice : public QObject {
    Q_OBJECT
private slots:
    void equality_data();
    void equality();
    void unknownSystemKept();
    void queuedSignal();
    void enumerationInQml();
};

void TestDevice::equality_data() {
    QTest::addColumn<Device>("other");
    QTest::addColumn<bool>("equal");
    const Device base(5, "10.0.0.7", "Laptop", Device::Os::Linux, kRegistered);
    QTest::newRow("same") << base << true;
    QTest::newRow("id") << Device(6, "10.0.0.7", "Laptop", Device::Os::Linux, kRegistered) << false;
    QTest::newRow("ip") << Device(5, "10.0.0.8", "Laptop", Device::Os::Linux, kRegistered) << false;
    QTest::newRow("name") << Device(5, "10.0.0.7", "Phone", Device::Os::Linux, kRegistered)
                          << false;
    QTest::newRow("os") << Device(5, "10.0.0.7", "Laptop", Device::Os::Mac, kRegistered) << false;
    QTest::newRow("registered") << Device(5, "10.0.0.7", "Laptop", Device::Os::Linux,
                                          kRegistered.addSecs(1))
                                << false;
}

void TestDevice::equality() {
    QFETCH(Device, other);
    QFETCH(bool, equal);
    const Device base(5, "10.0.0.7", "Laptop", Device::Os::Linux, kRegistered);
    QCOMPARE(base == other, equal);
    QCOMPARE(base != other, !equal);
    QCOMPARE(base.getName(), QStringLiteral("Laptop"));
    QCOMPARE(base.getOs(), Device::Os::Linux);
    // Two default-filled devices are equal.
    QVERIFY(Device() == Device(0, QString(), QString(), Device::Os::Unknown, QDateTime()));
}

void TestDevice::unknownSystemKept() {
    const Device device(1, {}, {}, Device::Os(9), {});
    QCOMPARE(int(device.getOs()), 9);
}

void TestDevice::queuedSignal() {
    Device::registerMetaTypes();
    DeviceSender sender;
    QList<Device> got;
    connect(
        &sender, &DeviceSender::sent, this,
        [&](Device device, QList<Device> devices) { got = QList<Device>{device} + devices; },
        Qt::QueuedConnection);
    const Device a(1, "1.1.1.1", "A", Device::Os::Android, kRegistered);
    const Device b(2, "2.2.2.2", "B", Device::Os::Ios, kRegistered);
    emit sender.sent(a, {b, a});
    QVERIFY(got.isEmpty());
    QTRY_COMPARE(got, (QList<Device>{a, b, a}));
    QCOMPARE(QVariant::fromValue(QList<Device>{b}).value<QList<Device>>(), QList<Device>{b});
}

void TestDevice::enumerationInQml() {
    qmlRegisterUncreatableMetaObject(Device::staticMetaObject, "com.desktop.project", 1, 0,
                                     "Device", QStringLiteral("Cannot create Device in QML"));
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(
        "import QtQml 2.15\nimport com.desktop.project 1.0\n"
        "QtObject { property int linux: Device.Os.Linux; "
        "property int count: Device.Os.Count }",
        QUrl());
    QScopedPointer<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    QCOMPARE(object->property("linux").toInt(), 1);
    QCOMPARE(object->property("count").toInt(), 6);
}

QTEST_GUILESS_MAIN(TestDevice)
#include "tst_device.moc"
