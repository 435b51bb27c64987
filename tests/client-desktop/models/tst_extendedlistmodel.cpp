/*
 * Tests what ExtendedListModel gives its subclasses: a count property that follows rowCount() and
 * a fetchPortion property that announces changes. A small text model supplies the rows and emits
 * countChanged itself after each change, while a model tester in fatal mode watches the row
 * signals. The properties are also reached by name, the way QML uses them.
 */
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

#include "models/extendedlistmodel.h"

namespace {

// Rows of text, announced as a paging model announces them.
class TextListModel : public ExtendedListModel {
public:
    using ExtendedListModel::ExtendedListModel;

    // A valid parent is a row, and rows of a flat list have no children.
    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : rows_.size();
    }
    QVariant data(const QModelIndex& index, int role) const override {
        // checkIndex also turns down indexes out of range or from another model, so at() below
        // gets a row that exists.
        if (!checkIndex(index, CheckIndexOption::IndexIsValid) || role != Qt::DisplayRole) {
            return QVariant();
        }
        return rows_.at(index.row());
    }
    void append(const QStringList& rows) {
        // With nothing to add, the last row would come before the first, which beginInsertRows
        // does not allow.
        if (rows.isEmpty()) return;
        // The last row is inclusive: three texts added to an empty list are announced as 0 to 2.
        beginInsertRows(QModelIndex(), rows_.size(), rows_.size() + rows.size() - 1);
        rows_ += rows;
        endInsertRows();
        // Sent after endInsertRows(), so a listener that reads count gets the new number.
        emit countChanged();
    }
    // The list must not be empty, since row 0 is announced as leaving.
    void removeFirst() {
        beginRemoveRows(QModelIndex(), 0, 0);
        rows_.removeFirst();
        endRemoveRows();
        emit countChanged();
    }

private:
    QStringList rows_;
};

}  // namespace

class TestExtendedListModel : public QObject {
    Q_OBJECT
private slots:
    void countFollowsTheSubclassRows();
    void fetchPortionIsStoredAndAnnouncedOnChange_data();
    void fetchPortionIsStoredAndAnnouncedOnChange();
};

void TestExtendedListModel::countFollowsTheSubclassRows() {
    TextListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QCOMPARE(model.fetchPortion(), 5);
    QCOMPARE(model.property("count").toInt(), 0);

    QSignalSpy counted(&model, &ExtendedListModel::countChanged);
    model.append({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    QCOMPARE(model.count(), 3);
    QCOMPARE(model.property("count").toInt(), model.rowCount(QModelIndex()));
    model.removeFirst();
    QCOMPARE(model.property("count").toInt(), 2);
    // One signal for each change, not for each row: three rows appended and one removed make 2.
    QCOMPARE(counted.count(), 2);

    // QML binds count through its notify signal.
    const QMetaProperty count =
        model.metaObject()->property(model.metaObject()->indexOfProperty("count"));
    QVERIFY(!count.isWritable());
    QCOMPARE(count.notifySignal().name(), QByteArray("countChanged"));
}

void TestExtendedListModel::fetchPortionIsStoredAndAnnouncedOnChange_data() {
    QTest::addColumn<QList<int>>("written");
    QTest::addColumn<QList<int>>("announced");
    QTest::addColumn<int>("stored");

    // 5 is the value a new model starts with, so writing it is silent.
    QTest::newRow("the current value") << QList<int>{5} << QList<int>{} << 5;
    QTest::newRow("fifty twice") << QList<int>{50, 50} << QList<int>{50} << 50;
    QTest::newRow("back to the first") << QList<int>{50, 5} << QList<int>{50, 5} << 5;
    // Zero and negative portions are stored as they are, with no clamping.
    QTest::newRow("zero") << QList<int>{0} << QList<int>{0} << 0;
    QTest::newRow("negative") << QList<int>{-3} << QList<int>{-3} << -3;
}

// Written through the property, as QML writes it.
void TestExtendedListModel::fetchPortionIsStoredAndAnnouncedOnChange() {
    QFETCH(QList<int>, written);
    QFETCH(QList<int>, announced);
    QFETCH(int, stored);

    TextListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy changed(&model, &ExtendedListModel::fetchPortionChanged);
    for (int portion : written) {
        // setProperty returns true for a declared property even when the value stays the same, so
        // a silent write passes too.
        QVERIFY(model.setProperty("fetchPortion", portion));
    }
    QList<int> heard;
    // The signal carries the new portion as its first argument, so the order of values is checked
    // as well as their number.
    for (const QList<QVariant>& arguments : changed) heard << arguments.at(0).toInt();
    QCOMPARE(heard, announced);
    QCOMPARE(model.fetchPortion(), stored);
    QCOMPARE(model.property("fetchPortion").toInt(), stored);
}

QTEST_GUILESS_MAIN(TestExtendedListModel)
#include "tst_extendedlistmodel.moc"
