#include <QDataStream>
#include <QImage>
#include <QTemporaryDir>
#include <QtMath>
#include <QtTest>

#include "entries/messageentry.h"
#include "pulsetestdaemon.h"
#include "sendfilesfixture.h"

// The media viewer of the real program on a 1280 x 1024 screen, over alice's chat with bob:
// opened by a click on bob's first picture in the chat, stepping to the next, a picture larger
// than the screen fitted whole, saving a picture with and without a type in its name,
// closing with Escape, and an audio file opened from the chat's
// files, played and paused on a private PulseAudio server, screenshots kept.

using namespace uitest;

namespace {

// A mono 16-bit PCM WAV of a sine tone.
QByteArray wavOf(int seconds, int hz) {
    const int rate = 8000;
    QByteArray samples;
    QDataStream pcm(&samples, QIODevice::WriteOnly);
    pcm.setByteOrder(QDataStream::LittleEndian);
    for (int i = 0; i < rate * seconds; ++i)
        pcm << qint16(8000 * qSin(2 * M_PI * hz * i / rate));
    QByteArray wav;
    QDataStream out(&wav, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + samples.size());
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(1) << quint32(rate) << quint32(rate * 2)
        << quint16(2) << quint16(16);
    out.writeRawData("data", 4);
    out << quint32(samples.size());
    out.writeRawData(samples.constData(), samples.size());
    return wav;
}

}  // namespace

class TestMediaViewer : public QObject, public SendFilesFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { stopMainWindowFixture(); }

    void picturesStepAndFit();
    void audioPlaysAndPauses();

private:
    QString viewer(const QString& expression) {
        return on(QStringLiteral("mainwindow"),
                  QStringLiteral("o.multimediaViewer ? (function(v){ return (%1) })(o.multimediaViewer)"
                                 " : '<closed>'")
                      .arg(expression));
    }
    QString files(const QString& expression) {
        return driver_->eval(QStringLiteral("(function(){ var d = DialogStack.currentStackableDialog;"
                                            " if (!d) return '<none>'; return (%1) })()")
                                 .arg(expression));
    }
    bool send(const QStringList& names, int bobCount) {
        if (!openSendDialog(names) || !driver_->click(QStringLiteral("dragAndDropSend"))) return false;
        const bool imported =
            QTest::qWaitFor([&] { return harness("o.finished") == "true"; }, 60000);
        const QString rows = harness("o.rows");
        removeHarness();
        QStringList kinds;
        if (imported && bobHasMessages(bobCount, &kinds)) return true;
        qWarning() << "not sent:" << imported << rows << kinds;
        return false;
    }
    void openFiles() {
        on(QStringLiteral("mainwindow"),
           QStringLiteral("(function(){ o.openChatFilesAndMedia("
                          "o.chatsPanelStack.chatsPanel.chatList.itemAtIndex(1).chatId); return 1 })()"));
    }
    // Clicks the row of the file in the files dialog.
    bool clickFile(const QString& name) {
        const QString row = files(QStringLiteral(
            "(function(){ var l = d.fileList; for (var i = 0; i < l.count; ++i)"
            " if (l.itemAtIndex(i).fileName === '%1') return i; return -1 })()").arg(name));
        return row != QLatin1String("-1") && driver_->click(QStringLiteral("chatFileRow") + row);
    }

    PulseTestDaemon pulse_;
};

void TestMediaViewer::initTestCase() {
    QVERIFY2(pulse_.start(), qPrintable(pulse_.errorString()));
    QProcessEnvironment environment;
    for (const auto& variable : pulse_.clientEnvironment())
        environment.insert(QString::fromUtf8(variable.first), QString::fromUtf8(variable.second));
    startMainWindowFixture(QStringLiteral("tst_mediaviewer"));
    if (QTest::currentTestFailed()) return;
    QVERIFY2(startSignedIn(QStringLiteral("alice"), environment), output());
    QVERIFY(startChatWithBob());
    QVERIFY(writePng("big.png", 3000, 2500, Qt::blue));
    QVERIFY(writePng("small.png", 200, 100, Qt::yellow));
    QVERIFY(writeFile("tune.wav", wavOf(4, 440)));
    QVERIFY(writePng("thumbnail.png", 24, 20, Qt::gray));
    for (const char* name : {"big.png", "small.png"}) {
        QCOMPARE(words(bob_.ask("send-picture " + bobChat_ + ' ' + filePath(name).toUtf8() + ' ' +
                                    filePath("thumbnail.png").toUtf8(),
                                60000))
                     .value(0),
                 QByteArray("ok"));
    }
    QVERIFY(bobHasMessages(3));
}

void TestMediaViewer::picturesStepAndFit() {
    QVERIFY2(openChatRow(1), output());
    QTRY_COMPARE_WITH_TIMEOUT(rowCountOf(MessageEntry::Image), 2, 60000);
    // On the picture, clear of the load indicator in its middle.
    QVERIFY(clickRow(rowOf(MessageEntry::Image, 0), QStringLiteral("pictureArea"), 1, 0.15));
    QTRY_COMPARE_WITH_TIMEOUT(viewer("v.visible"), QStringLiteral("true"), 10000);
    QCOMPARE(viewer("v.counterText"), QStringLiteral("Photo 1 from 2"));
    QTRY_VERIFY_WITH_TIMEOUT(viewer("String(v.presenter.url)") != QString(), 30000);
    // 3000 x 2500 on 1280 x 1024: the larger ratio, the height's, decides, so the whole
    // picture shows.
    QCOMPARE(viewer("v.screenSize.width + 'x' + v.screenSize.height"), QStringLiteral("1280x1024"));
    QCOMPARE(viewer("Math.round(3000 / v.fitDivisor(3000, 2500)) + 'x'"
                    " + Math.round(2500 / v.fitDivisor(3000, 2500))"),
             QStringLiteral("1229x1024"));
    // The picture as stored, taller than the screen: fitted to the screen's height.
    QTRY_VERIFY_WITH_TIMEOUT(viewer("v.image.sourceSize.height").toInt() > 1024, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(
        viewer("v.image.width + 'x' + v.image.height"),
        viewer("Math.round(v.image.sourceSize.width * 1024 / v.image.sourceSize.height) + 'x1024'"),
        30000);
    QCOMPARE(viewer("v.menuTexts().join(',')"), QStringLiteral("Forward,Save as,Go to message"));
    settleAndShoot(QStringLiteral("big-picture"));

    driver_->key(QStringLiteral("Right"));
    QTRY_COMPARE_WITH_TIMEOUT(viewer("v.counterText"), QStringLiteral("Photo 2 from 2"), 10000);
    // A small picture keeps its own size.
    QTRY_COMPARE_WITH_TIMEOUT(viewer("v.image.width + 'x' + v.image.height"),
                              QStringLiteral("200x100"), 30000);
    settleAndShoot(QStringLiteral("small-picture"));
    // "Save as" writes the picture under the name chosen, with or without a type of its own.
    QTemporaryDir saved;
    QVERIFY(saved.isValid());
    for (const QString& name : {QStringLiteral("copy.png"), QStringLiteral("copy")}) {
        const QString path = saved.filePath(name);
        viewer(QStringLiteral("(function(){ v.presenter.saveToDisk('%1'); return 1 })()")
                   .arg(QUrl::fromLocalFile(path).toString()));
        QTRY_VERIFY2_WITH_TIMEOUT(QFileInfo(path).size() > 0, qPrintable(name), 10000);
        QCOMPARE(QImage(path).size(), QSize(200, 100));
    }

    driver_->key(QStringLiteral("Escape"));
    QTRY_COMPARE_WITH_TIMEOUT(viewer("1"), QStringLiteral("<closed>"), 10000);
}

void TestMediaViewer::audioPlaysAndPauses() {
    driver_->eval(QStringLiteral("(function(){ DialogStack.clear(); return 1 })()"));
    QVERIFY(send({"tune.wav"}, 4));
    openFiles();
    QTRY_COMPARE_WITH_TIMEOUT(files("d.fileList.count"), QStringLiteral("3"), 30000);
    QVERIFY(clickFile("tune.wav"));
    QTRY_COMPARE_WITH_TIMEOUT(viewer("v.presenter.multimediaMode"), QStringLiteral("true"), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(viewer("Number(String(v.presenter.multimediaDuration))").toInt() > 0,
                             30000);
    QCOMPARE(viewer("v.playbackControl.visible"), QStringLiteral("true"));
    QCOMPARE(viewer("v.playbackControl.prettifyTime(125000)"), QStringLiteral("02:05"));
    QCOMPARE(viewer("v.playbackControl.prettifyTime(4326000)"), QStringLiteral("1 : 12:06"));
    QCOMPARE(viewer("v.playbackControl.prettifyTime(3723000)"), QStringLiteral("1 : 02:03"));
    QCOMPARE(viewer("v.playbackControl.prettifyTime(65000)"), QStringLiteral("01:05"));
    // The speaker mutes and gives back the level it had.
    QCOMPARE(viewer("(function(){ var c = v.playbackControl; c.volume = 40; c.toggleMute();"
                    " var muted = v.presenter.multimediaVolume; c.toggleMute();"
                    " return muted + ',' + v.presenter.multimediaVolume })()"),
             QStringLiteral("0,40"));

    if (viewer("v.presenter.playingMultimedia") != QLatin1String("true"))
        driver_->key(QStringLiteral("space"));
    QTRY_COMPARE_WITH_TIMEOUT(viewer("v.presenter.playingMultimedia"), QStringLiteral("true"),
                              10000);
    settleAndShoot(QStringLiteral("audio-playing"));
    driver_->key(QStringLiteral("space"));
    QTRY_COMPARE_WITH_TIMEOUT(viewer("v.presenter.playingMultimedia"), QStringLiteral("false"),
                              10000);
    driver_->key(QStringLiteral("Escape"));
    QTRY_COMPARE_WITH_TIMEOUT(viewer("1"), QStringLiteral("<closed>"), 10000);
}

QTEST_GUILESS_MAIN(TestMediaViewer)
#include "tst_mediaviewer.moc"
