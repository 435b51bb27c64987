#pragma once

// The message rows of the chat alice has open, read and clicked as a user would: rows are found
// by their message type and order, pieces of a row by objectName, and clicks land at points of
// the screen.

#include <QByteArray>
#include <QPoint>
#include <memory>

#include "core/rtaudio/oggopusfile.h"
#include "mainwindowfixture.h"
#include "memoryfile.h"

namespace uitest {

class MessageRowsFixture : public MainWindowFixture {
protected:
    // An Ogg Opus voice message of the given length in 20 ms frames of silence.
    static QByteArray silentVoiceFile(int seconds) {
        const int frames = seconds * 50;
        const auto memory = std::make_shared<MemoryFile>();
        OggOpusFile writer(memory);
        writer.initOpusLogicalStream(16000, 1);
        writer.addComment("DURATION", QByteArray::number(frames * 20).rightJustified(10, '0'));
        writer.addComment("METER", QByteArray(16, char(0x40)));
        if (writer.open(CoreApi::FileOpenMode::Write) != 0) return QByteArray();
        for (int n = 0; n < frames; ++n) {
            QByteArray packet(20, char(n));
            packet[0] = char(0x48);  // one 20 ms SILK frame
            writer.writePacket(packet, 320);
        }
        writer.close();
        return memory->data();
    }

    // Script run on the message list ("o"), with "rowAt(i)" (the row host), "find(item, name)"
    // (an item below item by objectName) and "rowsOf(type)" (the indexes of the rows of a
    // message type, oldest first) at hand.
    QString onList(const QString& body) {
        return on(QStringLiteral("messageListView"),
                  QStringLiteral("(function(){"
                                 " function rowAt(i) { return o.itemAtIndex(i) }"
                                 " function find(item, name) {"
                                 "  if (!item) return null;"
                                 "  if (item.objectName === name) return item;"
                                 "  var kids = item.children || [];"
                                 "  for (var k = 0; k < kids.length; ++k) {"
                                 "   var f = find(kids[k], name); if (f) return f }"
                                 "  return null }"
                                 " function rowsOf(type) { var r = [];"
                                 "  for (var i = 0; i < o.count; ++i) { var h = o.itemAtIndex(i);"
                                 "   if (h && h.messageType === type) r.push(i) } return r }"
                                 " %1 })()")
                      .arg(body));
    }

    // The index of the nth row (from 0; -1 the last) of the type, or -1.
    int rowOf(int type, int nth = -1) {
        const QString index = onList(
            QStringLiteral("var r = rowsOf(%1); var n = %2 < 0 ? r.length + %2 : %2;"
                           " return n >= 0 && n < r.length ? r[n] : -1")
                .arg(type)
                .arg(nth));
        bool ok = false;
        const int value = index.toInt(&ok);
        return ok ? value : -1;
    }

    // The chat's page has arrived and every row of it is built, as the cache buffer holds a
    // short chat whole: a count of rows read after this is the chat's own, not the rows made so
    // far of a chat just opened.
    bool allRowsBuilt() {
        return onList(QStringLiteral("if (o.count === 0) return false;"
                                     " for (var i = 0; i < o.count; ++i)"
                                     "  if (!o.itemAtIndex(i)) return false;"
                                     " return true")) == QLatin1String("true");
    }

    int rowCountOf(int type) {
        return onList(QStringLiteral("return rowsOf(%1).length").arg(type)).toInt();
    }

    // An expression on the delegate of row ("d") or on its piece of name ("p", null without).
    QString onRow(int row, const QString& expression, const QString& piece = QString()) {
        return onList(QStringLiteral("var h = rowAt(%1); var d = h ? h.item : null;"
                                     " var p = d ? find(d, '%2') : null; return %3")
                          .arg(row)
                          .arg(piece, expression));
    }

    // Where on the screen a piece of the row lies, at fractions of its size.
    QPoint pointOf(int row, const QString& piece, double fx = 0.5, double fy = 0.5) {
        const QStringList xy =
            onRow(row,
                  QStringLiteral("p ? (function(){ var g = p.mapToGlobal(p.width * %1,"
                                 " p.height * %2); return Math.round(g.x) + ',' +"
                                 " Math.round(g.y) })() : ''")
                      .arg(fx)
                      .arg(fy),
                  piece)
                .split(QLatin1Char(','));
        return xy.size() == 2 ? QPoint(xy[0].toInt(), xy[1].toInt()) : QPoint(-1, -1);
    }

    bool clickRow(int row, const QString& piece, int button = 1, double fx = 0.5) {
        const QPoint point = pointOf(row, piece, fx);
        if (point.x() < 0) return false;
        driver_->clickAt(point, button);
        return true;
    }

    // The row whose full text is text, or -1.
    int textRow(const QString& text) {
        bool ok = false;
        const int row = onList(QStringLiteral("for (var i = 0; i < o.count; ++i) { var h = rowAt(i);"
                                              " if (h && h.item && h.item.textOriginal === '%1')"
                                              " return i } return -1")
                                   .arg(text))
                            .toInt(&ok);
        return ok ? row : -1;
    }

    bool menuOpen() {
        return on(QStringLiteral("messageContextMenu"), QStringLiteral("o.opened")) ==
               QLatin1String("true");
    }
    // A right click on the row's bubble, near its left end; true once the menu is open.
    bool openMenuOn(int row) {
        if (!clickRow(row, QStringLiteral("payload"), 3, 0.2)) return false;
        return QTest::qWaitFor([&] { return menuOpen(); }, 10000);
    }
    // Clicks the menu's row of the action's name.
    bool clickMenuItem(const QString& action) {
        const QStringList xy =
            on(QStringLiteral("messageContextMenu"),
               QStringLiteral("(function(){ for (var i = 0; i < o.count; ++i) {"
                              " var row = o.itemAt(i); if (row.action && row.action.objectName"
                              " === '%1') { var g = row.mapToGlobal(row.width / 2,"
                              " row.height / 2); return Math.round(g.x) + ',' + Math.round(g.y)"
                              " } } return '' })()")
                   .arg(action))
                .split(QLatin1Char(','));
        if (xy.size() != 2) return false;
        driver_->clickAt(QPoint(xy[0].toInt(), xy[1].toInt()));
        return true;
    }

    // Opens the chat of the chat list's row (1 the top chat) in the workspace.
    // Done once that chat is the one shown: a list of the chat open before would do otherwise.
    bool openChatRow(int row) {
        const QStringList found =
            on(QStringLiteral("chatList"),
               QStringLiteral("(function(){ var d = o.itemAtIndex(%1); if (!d) return '';"
                              " var g = d.mapToGlobal(d.width / 2, d.height / 2);"
                              " return Math.round(g.x) + ',' + Math.round(g.y) + ',' + d.chatId"
                              " })()")
                   .arg(row))
                .split(QLatin1Char(','));
        if (found.size() != 3) return false;
        driver_->clickAt(QPoint(found[0].toInt(), found[1].toInt()));
        return QTest::qWaitFor(
            [&] {
                return on(QStringLiteral("mainwindow"), QStringLiteral("String(o.currentChatId)")) ==
                           found[2] &&
                       driver_->exists(QStringLiteral("messageListView"));
            },
            30000);
    }
};

}  // namespace uitest
