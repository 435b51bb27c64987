#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QtTest>

#include "entries/callmessageentry.h"
#include "entries/messageentry.h"
#include "entries/voicemessageentry.h"
#include "messagerowsfixture.h"
#include "pulsetestdaemon.h"

// Pictures, files, voice messages and calls from bob in alice's chat with him, as the real
// program shows them: a large file waits for a click and a small one comes by itself, a picture
// shows its blurred thumbnail until it is fetched, a run of bob's voice messages plays through
// from one click, and a call bob gave up on stays as a missed call.

using namespace uitest;

namespace {

constexpr int kWait = 60000;

}  // namespace

class TestMediaDelegates : public QObject, public MessageRowsFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { stopMainWindowFixture(); }

    void largeFileWaitsForAClick();
    void smallFileComesByItself();
    void pictureThumbnailThenPicture();
    void voiceRunPlaysThrough();
    void recordingShowsAndKeepsItsLength();
    void missedCall();

private:
    QString writeHostFile(const QString& name, const QByteArray& bytes) {
        const QString path = home_.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return QString();
        return path;
    }
    bool bobSendsFile(const QString& path) {
        return words(bob_.ask("send-file " + chat_ + ' ' + path.toUtf8(), kWait)).value(0) == "ok";
    }
    QString stateLine(int row) {
        return onRow(row, QStringLiteral("p ? p.text : ''"), QStringLiteral("attachmentStateLine"));
    }
    int voiceState(int row) { return onRow(row, QStringLiteral("d ? d.state : -1")).toInt(); }

    PulseTestDaemon pulse_{1, {{"spk-alice", "mic-alice", 440}, {"spk-bob", "mic-bob", 1000}}};
    QByteArray chat_;
};

void TestMediaDelegates::initTestCase() {
    QVERIFY2(pulse_.start(), qPrintable(pulse_.errorString()));
    startMainWindowFixture(QStringLiteral("tst_mediadelegates"), pulse_.clientEnvironment(1));
    if (QTest::currentTestFailed()) return;
    QProcessEnvironment audio;
    for (const auto& variable : pulse_.clientEnvironment(0))
        audio.insert(QString::fromUtf8(variable.first), QString::fromUtf8(variable.second));
    QVERIFY2(startSignedIn(QStringLiteral("alice"), audio), output());
    chat_ = bobsSingleChat();
    QVERIFY(!chat_.isEmpty());
    QVERIFY(bobSends(chat_, "media"));
    QTRY_COMPARE_WITH_TIMEOUT(rows().size(), 1, kWait);
    QVERIFY2(openChatRow(1), output());
}

void TestMediaDelegates::largeFileWaitsForAClick() {
    // Above the three megabytes fetched without asking.
    const QString path =
        writeHostFile(QStringLiteral("atlas.bin"), QByteArray(5 * 1024 * 1024, 'a'));
    QVERIFY(bobSendsFile(path));
    QTRY_COMPARE_WITH_TIMEOUT(rowCountOf(MessageEntry::Attachment), 1, kWait);
    const int row = rowOf(MessageEntry::Attachment);
    QTRY_COMPARE_WITH_TIMEOUT(stateLine(row), QStringLiteral("Download"), kWait);
    QTest::qWait(1500);
    QCOMPARE(stateLine(row), QStringLiteral("Download"));
    settleAndShoot(QStringLiteral("file-to-download"));

    // A loopback transfer may pass between two looks: the row itself notes that it showed one,
    // in a text property files leave unused.
    onRow(row, QStringLiteral("(function(){ d.fileStateChanged.connect(function() {"
                              " if (d.fileState === %1) d.hoveredSelectedText = 'transfer shown'"
                              " }); return 1 })()")
                   .arg(int(MessageEntry::ContentDownloading)));
    QVERIFY(clickRow(row, QStringLiteral("attachmentStateLine"), 1, 0.1));
    bool shot = false;
    QVERIFY(QTest::qWaitFor(
        [&] {
            const QString line = stateLine(row);
            if (line == QLatin1String("Cancel") && !shot) {
                shot = true;
                driver_->screenshot(QStringLiteral("file-downloading"));
            }
            return line == QLatin1String("Open");
        },
        kWait));
    QCOMPARE(onRow(row, QStringLiteral("d.hoveredSelectedText")), QStringLiteral("transfer shown"));
    settleAndShoot(QStringLiteral("file-downloaded"));
}

void TestMediaDelegates::smallFileComesByItself() {
    // Enough rows that the list can move; alice reads them all at the end of the chat.
    for (int n = 0; n < 12; ++n) QVERIFY(bobSends(chat_, "line" + QByteArray::number(n)));
    QTRY_COMPARE_WITH_TIMEOUT(textRow(QStringLiteral("line11")) >= 0, true, kWait);
    // Rows that came in one go stay below the first of them until she goes down.
    QVERIFY(QTest::qWaitFor(
        [&] {
            if (on(QStringLiteral("toBottomButton"), QStringLiteral("o.visible")) ==
                QLatin1String("true"))
                driver_->click(QStringLiteral("toBottomButton"));
            return on(QStringLiteral("chatWorkspace"),
                      QStringLiteral("o.chatPresenter.unreadMessageCount")) == QLatin1String("0");
        },
        kWait));

    // A small file that comes there is shown and fetched by itself.
    QVERIFY(bobSendsFile(writeHostFile(QStringLiteral("note.bin"), QByteArray(1024 * 1024, 'n'))));
    QTRY_COMPARE_WITH_TIMEOUT(rowCountOf(MessageEntry::Attachment), 2, kWait);
    const int row = rowOf(MessageEntry::Attachment);
    QTRY_COMPARE_WITH_TIMEOUT(stateLine(row), QStringLiteral("Open"), kWait);
    QCOMPARE(on(QStringLiteral("toBottomButton"), QStringLiteral("o.visible")),
             QStringLiteral("false"));
    settleAndShoot(QStringLiteral("small-file"));

    // Scrolled up, alice has the next one fetched only once she goes down to it.
    const QPoint list =
        driver_->centreIn(QStringLiteral("root.contentItem"), QStringLiteral("messageListView"));
    QVERIFY(list.x() >= 0);
    for (int n = 0; n < 8; ++n) driver_->clickAt(list, 4);
    QTRY_COMPARE_WITH_TIMEOUT(on(QStringLiteral("toBottomButton"), QStringLiteral("o.visible")),
                              QStringLiteral("true"), kWait);
    QVERIFY(bobSendsFile(writeHostFile(QStringLiteral("memo.bin"), QByteArray(1024 * 1024, 'm'))));
    QTRY_COMPARE_WITH_TIMEOUT(rowCountOf(MessageEntry::Attachment), 3, kWait);
    const int later = rowOf(MessageEntry::Attachment);
    QTRY_COMPARE_WITH_TIMEOUT(stateLine(later), QStringLiteral("Download"), kWait);
    QTest::qWait(1500);
    QCOMPARE(stateLine(later), QStringLiteral("Download"));
    QVERIFY(driver_->click(QStringLiteral("toBottomButton")));
    QTRY_COMPARE_WITH_TIMEOUT(stateLine(later), QStringLiteral("Open"), kWait);
}

void TestMediaDelegates::pictureThumbnailThenPicture() {
    QImage picture(640, 400, QImage::Format_RGB32);
    {
        QPainter painter(&picture);
        QLinearGradient gradient(0, 0, 640, 400);
        gradient.setColorAt(0, Qt::darkBlue);
        gradient.setColorAt(1, Qt::yellow);
        painter.fillRect(picture.rect(), gradient);
        painter.fillRect(200, 120, 240, 160, Qt::red);
    }
    QByteArray png;
    QBuffer pngBuffer(&png);
    pngBuffer.open(QIODevice::WriteOnly);
    QVERIFY(picture.save(&pngBuffer, "PNG"));
    QByteArray jpeg;
    QBuffer jpegBuffer(&jpeg);
    jpegBuffer.open(QIODevice::WriteOnly);
    QVERIFY(picture.scaled(64, 40).save(&jpegBuffer, "JPG"));
    const QString path = writeHostFile(QStringLiteral("harbour.png"), png);
    const QString thumbnail = writeHostFile(QStringLiteral("harbour-small.jpg"), jpeg);
    QCOMPARE(
        words(bob_.ask("send-picture " + chat_ + ' ' + path.toUtf8() + ' ' + thumbnail.toUtf8(),
                       kWait))
            .value(0),
        QByteArray("ok"));
    QTRY_COMPARE_WITH_TIMEOUT(rowCountOf(MessageEntry::Image), 1, kWait);
    const int row = rowOf(MessageEntry::Image);

    // The thumbnail, blurred, until the picture is there.
    QTRY_COMPARE_WITH_TIMEOUT(onRow(row, QStringLiteral("p.status === Image.Ready && p.visible"),
                                    QStringLiteral("pictureThumbnail")),
                              QStringLiteral("true"), kWait);
    QCOMPARE(onRow(row, QStringLiteral("p.status === Image.Ready"), QStringLiteral("pictureImage")),
             QStringLiteral("false"));
    QCOMPARE(onRow(row, QStringLiteral("p.visible"), QStringLiteral("pictureLoadIndicator")),
             QStringLiteral("true"));
    // Held at its own 64 x 40, which the item stretches as it draws it: enlarged to the
    // picture's box it took 16 times the bytes, more than the image cache keeps for the rows
    // that come back while the user scrolls, and each such row decoded it again.
    QCOMPARE(onRow(row, QStringLiteral("p.implicitWidth + 'x' + p.implicitHeight"),
                   QStringLiteral("pictureThumbnail")),
             QStringLiteral("64x40"));
    settleAndShoot(QStringLiteral("picture-thumbnail"));

    QVERIFY(clickRow(row, QStringLiteral("pictureLoadIndicator")));
    QTRY_COMPARE_WITH_TIMEOUT(
        onRow(row, QStringLiteral("p.status === Image.Ready"), QStringLiteral("pictureImage")),
        QStringLiteral("true"), kWait);
    QCOMPARE(onRow(row, QStringLiteral("p.visible"), QStringLiteral("pictureThumbnail")),
             QStringLiteral("false"));
    // Decoded at the size it is drawn, not at the picture's own.
    QCOMPARE(onRow(row,
                   QStringLiteral("p.implicitWidth <= Math.ceil(p.width) && p.width > 0"
                                  " && p.implicitHeight <= Math.ceil(p.height)"),
                   QStringLiteral("pictureImage")),
             QStringLiteral("true"));

    // The type and size on the picture while the pointer is over it.
    driver_->moveTo(QPoint(5, 5));
    QTRY_COMPARE(onRow(row, QStringLiteral("p.visible"), QStringLiteral("pictureInfoBox")),
                 QStringLiteral("false"));
    driver_->moveTo(pointOf(row, QStringLiteral("pictureArea")));
    QTRY_COMPARE_WITH_TIMEOUT(
        onRow(row, QStringLiteral("p.visible"), QStringLiteral("pictureInfoBox")),
        QStringLiteral("true"), 10000);
    const QString info =
        onRow(row, QStringLiteral("p.contentItem.text"), QStringLiteral("pictureInfoBox"));
    QVERIFY2(info.startsWith(QStringLiteral("png")) && info.contains(QStringLiteral("KiB")),
             qPrintable(info));
    settleAndShoot(QStringLiteral("picture-hovered"));
    driver_->moveTo(QPoint(5, 5));
}

void TestMediaDelegates::voiceRunPlaysThrough() {
    // Bob's first is long enough that each look at it below comes while it still plays, however
    // slow the looks are; the two after it play through in their five seconds.
    const QString longPath = writeHostFile(QStringLiteral("voice-long.ogg"), silentVoiceFile(60));
    const QString path = writeHostFile(QStringLiteral("voice.ogg"), silentVoiceFile(5));
    QVERIFY(!longPath.isEmpty() && !path.isEmpty());
    for (int n = 0; n < 3; ++n) {
        const QString sent = n == 0 ? longPath : path;
        QCOMPARE(words(bob_.ask("send-voice " + chat_ + ' ' + sent.toUtf8(), kWait)).value(0),
                 QByteArray("ok"));
    }
    QTRY_COMPARE_WITH_TIMEOUT(rowCountOf(MessageEntry::Voice), 3, kWait);
    // Alice answers with a voice message of her own, recorded from her microphone.
    QVERIFY(pulse_.waitForMicrophone(0));
    on(QStringLiteral("chatWorkspace"), QStringLiteral("o.chatPresenter.startVoiceRecord()"));
    QTest::qWait(1500);
    on(QStringLiteral("chatWorkspace"), QStringLiteral("o.chatPresenter.finishVoiceRecord()"));
    QTRY_COMPARE_WITH_TIMEOUT(rowCountOf(MessageEntry::Voice), 4, kWait);
    QList<int> voices;
    for (int n = 0; n < 4; ++n) voices << rowOf(MessageEntry::Voice, n);
    QCOMPARE(onRow(voices[3], QStringLiteral("d.direction")),
             QString::number(int(MessageEntry::Outgoing)));
    // Each of bob's has its length once fetched.
    const QStringList lengths = {QStringLiteral("01:00"), QStringLiteral("00:05"),
                                 QStringLiteral("00:05")};
    for (int n = 0; n < 3; ++n) {
        QTRY_COMPARE_WITH_TIMEOUT(
            onRow(voices[n], QStringLiteral("p.text"), QStringLiteral("voiceTime")), lengths[n],
            kWait);
    }
    settleAndShoot(QStringLiteral("voice-run"));

    const int playing = int(VoiceMessageEntry::State::Playing);
    QVERIFY(clickRow(voices[0], QStringLiteral("voicePlayButton")));
    QTRY_COMPARE_WITH_TIMEOUT(voiceState(voices[0]), playing, kWait);
    // Position and length while it plays.
    QTRY_VERIFY_WITH_TIMEOUT(
        QRegularExpression(QStringLiteral("^00:[0-5]\\d / 01:00$"))
            .match(onRow(voices[0], QStringLiteral("p.text"), QStringLiteral("voiceTime")))
            .hasMatch(),
        10000);
    settleAndShoot(QStringLiteral("voice-playing"));
    // A click on the wave seeks there; six seconds are left.
    QVERIFY(clickRow(voices[0], QStringLiteral("voiceWave"), 1, 0.9));
    QTRY_VERIFY_WITH_TIMEOUT(
        onRow(voices[0], QStringLiteral("d.playbackProgress")).toDouble() >= 0.85, 10000);

    // The others of bob's follow; alice's own is not started.
    QList<int> seen;
    QVERIFY(QTest::qWaitFor(
        [&] {
            for (int n = 0; n < 4; ++n) {
                if (!seen.contains(n) && voiceState(voices[n]) == playing) seen << n;
            }
            return seen.contains(2) && voiceState(voices[2]) != playing;
        },
        3 * kWait));
    QTest::qWait(1500);
    if (voiceState(voices[3]) == playing) seen << 3;
    QCOMPARE(seen, (QList<int>{0, 1, 2}));
    QCOMPARE(voiceState(voices[3]), int(VoiceMessageEntry::State::Stopped));
}

void TestMediaDelegates::recordingShowsAndKeepsItsLength() {
    const QString state = QStringLiteral("o.chatPresenter.voiceRecordState");
    // The presenter's recording states.
    const QString recording = QStringLiteral("2");
    const QString idle = QStringLiteral("0");
    const int before = rowCountOf(MessageEntry::Voice);
    QVERIFY(pulse_.waitForMicrophone(0));
    // Cancelled: the editor leaves recording and nothing is sent.
    QVERIFY(driver_->click(QStringLiteral("microphoneButton")));
    QTRY_COMPARE_WITH_TIMEOUT(on(QStringLiteral("chatWorkspace"), state), recording, kWait);
    QTRY_COMPARE(on(QStringLiteral("voiceRecordPanel"), QStringLiteral("o.visible")),
                 QStringLiteral("true"));
    QVERIFY(driver_->click(QStringLiteral("voiceRecordCancelButton")));
    QTRY_COMPARE_WITH_TIMEOUT(on(QStringLiteral("chatWorkspace"), state), idle, kWait);
    QCOMPARE(on(QStringLiteral("voiceRecordPanel"), QStringLiteral("o.visible")),
             QStringLiteral("false"));

    // Recorded for a while and sent: the note holds what the timer showed. The timer runs on
    // the program's clock from the recorder's start; this side sees each state a round trip
    // late, so the stop is bounded by the program's clock before the click and once it is idle.
    QVERIFY(driver_->click(QStringLiteral("microphoneButton")));
    QTRY_COMPARE_WITH_TIMEOUT(on(QStringLiteral("chatWorkspace"), state), recording, kWait);
    const double startedAt =
        on(QStringLiteral("voiceRecordPanel"), QStringLiteral("o.startedAt")).toDouble();
    QVERIFY(startedAt > 0);
    QTest::qWait(4000);
    const QString shown = on(QStringLiteral("voiceRecordTime"), QStringLiteral("o.text"));
    QVERIFY2(QRegularExpression(QStringLiteral("^00:0[34],\\d$")).match(shown).hasMatch(),
             qPrintable(shown));
    settleAndShoot(QStringLiteral("voice-recording"));
    const double stopAsked = driver_->eval(QStringLiteral("Date.now()")).toDouble();
    QVERIFY(driver_->click(QStringLiteral("microphoneButton")));
    QTRY_COMPARE_WITH_TIMEOUT(on(QStringLiteral("chatWorkspace"), state), idle, kWait);
    const double stopped = driver_->eval(QStringLiteral("Date.now()")).toDouble();
    QVERIFY(stopAsked > startedAt && stopped >= stopAsked);
    QTRY_COMPARE_WITH_TIMEOUT(rowCountOf(MessageEntry::Voice), before + 1, kWait);
    // The newest voice row, alice's, once its length is known.
    double duration = 0;
    QTRY_VERIFY_WITH_TIMEOUT(
        (duration = onRow(rowOf(MessageEntry::Voice), QStringLiteral("d.duration")).toDouble()) > 0,
        kWait);
    QVERIFY2(duration >= stopAsked - startedAt - 200 && duration <= stopped - startedAt + 200,
             qPrintable(QStringLiteral("recorded %1 to %2 ms, the note holds %3 ms")
                            .arg(stopAsked - startedAt)
                            .arg(stopped - startedAt)
                            .arg(duration)));
}

void TestMediaDelegates::missedCall() {
    QCOMPARE(words(bob_.ask("call-watch")).value(0), QByteArray("ok"));
    QCOMPARE(words(bob_.ask("call " + chat_, kWait)).value(0), QByteArray("ok"));
    // Ringing at alice's; bob gives up.
    QTest::qWait(3000);
    QCOMPARE(words(bob_.ask("call-hangup " + chat_)).value(0), QByteArray("ok"));
    QTRY_COMPARE_WITH_TIMEOUT(rowCountOf(MessageEntry::Call), 1, kWait);
    const int row = rowOf(MessageEntry::Call);
    QTRY_COMPARE_WITH_TIMEOUT(onRow(row, QStringLiteral("d.callState")),
                              QString::number(int(CallMessageEntry::State::Missed)), kWait);
    QCOMPARE(onRow(row, QStringLiteral("p.customColorId"), QStringLiteral("callIcon")),
             QStringLiteral("13"));
    QCOMPARE(onRow(row, QStringLiteral("p.iconName"), QStringLiteral("callIcon")),
             QStringLiteral("callIncoming"));
    const QString stateText = onRow(row, QStringLiteral("d.content.stateText"));
    QVERIFY(!stateText.isEmpty());
    QCOMPARE(onRow(row, QStringLiteral("p.text"), QStringLiteral("callStateText")), stateText);
    settleAndShoot(QStringLiteral("missed-call"));
}

QTEST_MAIN(TestMediaDelegates)
#include "tst_mediadelegates.moc"
