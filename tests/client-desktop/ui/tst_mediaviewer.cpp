#include <QtTest>

#include "sendfilesfixture.h"

using namespace uitest;

class TestMediaViewer : public QObject, public SendFilesFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { stopMainWindowFixture(); }
};

void TestMediaViewer::initTestCase() {}

QTEST_GUILESS_MAIN(TestMediaViewer)
#include "tst_mediaviewer.moc"
