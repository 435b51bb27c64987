#pragma once

// Alice on the main window with a chat with bob, sending files to him through the send dialog
// as the chat workspace opens it: the dialog's sends reach a chat presenter of that chat, and a
// harness item ("sendHarness") keeps what the dialog did once it has closed.

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QUrl>

#include "messagerowsfixture.h"

namespace uitest {

class SendFilesFixture : public MessageRowsFixture {
protected:
    // Bob writes first, so that the chat is alice's first row.
    bool startChatWithBob() {
        if (!files_.isValid()) return false;
        bobChat_ = bobsSingleChat();
        return !bobChat_.isEmpty() && bobSends(bobChat_, "send me files") &&
               QTest::qWaitFor([&] { return !rows().isEmpty(); }, 30000);
    }

    QString filePath(const QString& name) const { return files_.filePath(name); }

    bool writeFile(const QString& name, const QByteArray& bytes) {
        QFile file(filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

    bool writePng(const QString& name, int width, int height, QColor colour) {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(colour);
        return image.save(filePath(name), "PNG");
    }

    static QString quotedList(const QStringList& items) {
        QStringList quoted;
        for (const QString& item : items) quoted << QLatin1Char('"') + item + QLatin1Char('"');
        return QLatin1Char('[') + quoted.join(QLatin1Char(',')) + QLatin1Char(']');
    }

    // The dialog over alice's chat with bob listing the files; false when it did not show.
    bool openSendDialog(const QStringList& names) {
        QStringList urls;
        for (const QString& name : names) urls << QUrl::fromLocalFile(filePath(name)).toString();
        const QString opened = on(QStringLiteral("mainwindow"), QStringLiteral(
            "(function(){ var chat = o.chatsPanelStack.chatsPanel.chatList.itemAtIndex(1).chatId;"
            " var h = Qt.createQmlObject('import QtQuick 2.12; Item { objectName: \"sendHarness\";"
            "   property var presenter: null; property int imports: 0; property string rows: \"\";"
            "   property var sent: [];"
            "   property bool finished: false }', o);"
            " h.presenter = Qt.createQmlObject('import com.desktop.project 1.0; ChatPresenter {}', h);"
            " h.presenter.chatId = chat;"
            " var d = o.pushDialog('../DragAndDrop/DragAndDropDialog.qml',"
            "   { urls: %1, chatId: chat, senderId: ProfilePresenter.contactId });"
            " d.sendFile.connect(function(u) { h.sent = h.sent.concat(['file']);"
            "   h.presenter.sendMessageWithFile(u, 0) });"
            " d.sendImage.connect(function(u) { h.sent = h.sent.concat(['image']);"
            "   h.presenter.sendMessageWithImage(u, 0) });"
            " d.startImport.connect(function() { h.imports += 1 });"
            " d.importFinished.connect(function() { var r = [];"
            "   var list = d.contentItem;"
            "   for (var i = 0; i < list.count; ++i) { var row = list.itemAtIndex(i).item;"
            "     r.push(row.fileName + ':' + (row.failed ? row.stateText : 'ok')) }"
            "   h.rows = r.join(','); h.finished = true });"
            " return 1 })()").arg(quotedList(urls)));
        if (sendDialogShown()) return true;
        qWarning().noquote() << "the send dialog did not show:" << opened << output();
        return false;
    }

    bool sendDialogShown() {
        return QTest::qWaitFor([&] { return driver_->exists(QStringLiteral("dragAndDropSend")); },
                               15000);
    }

    // Sends what the open dialog lists; whether it closed.
    bool sendAndWaitForClose() {
        return driver_->click(QStringLiteral("dragAndDropSend")) &&
               QTest::qWaitFor([&] { return dialogClosed(); }, 60000);
    }

    QString harness(const QString& expression) {
        return on(QStringLiteral("sendHarness"), expression);
    }

    void removeHarness() {
        harness(QStringLiteral("(function(){ o.destroy(); return 1 })()"));
    }

    bool dialogClosed() {
        return driver_->eval(QStringLiteral("DialogStack.currentStackableDialog === null")) ==
               QLatin1String("true");
    }

    // The message kinds (MIME types) bob has in his chat with alice, oldest first.
    QStringList bobsMessageKinds() {
        const QByteArrayList page = words(bob_.ask("facade-page " + bobChat_ + " 1 0 0 50", 30000));
        QStringList kinds;
        if (page.value(0) != "ok" || page.value(3) == "-") return kinds;
        for (const QByteArray& id : page.value(3).split(',')) {
            const QByteArrayList detail = words(bob_.ask("detail " + id, 30000));
            kinds << QString::fromUtf8(detail.value(2));
        }
        return kinds;
    }

    // Waits until bob has the given number of messages in his chat with alice.
    bool bobHasMessages(int count, QStringList* last = nullptr) {
        QStringList kinds;
        const bool arrived =
            QTest::qWaitFor([&] { return (kinds = bobsMessageKinds()).size() >= count; }, 60000);
        if (last) *last = kinds;
        return arrived;
    }

    QByteArray bobChat_;
    QTemporaryDir files_;
};

}  // namespace uitest
