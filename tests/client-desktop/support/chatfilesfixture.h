#pragma once

// The composition root over a real core signed in to the stand-in as anna, with the single chat
// of the peer program (bert) and files the peer sends into it, downloaded here; reads of the
// container through the files facade. The chat's
// folder is the files facade's current one, so additions and removals come as events.

#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include "clientfixture.h"
#include "core/controllers/chatsgeneratedinterface.h"
#include "core/controllers/filesgeneratedinterface.h"
#include "core/models/types/message.h"
#include "core/models/types/messageremoval.h"
#include "entries/imessagerepository.h"
#include "registry.h"
#include "threadspy.h"
#include "utils/apputils.h"

namespace servicetest {

class ChatFilesFixture : public ClientFixture {
protected:
    // Over the client made before, if any.
    template <typename ClientType = Client>
    void startWithChat() {
        if (!client_) makeClient<ClientType>();
        if (QTest::currentTestFailed()) return;
        QVERIFY(client_->initialize());
        startAndSignIn();
        if (QTest::currentTestFailed()) return;
        startPeer();
        if (QTest::currentTestFailed()) return;
        chat_ = openSingleChat(bertHash_, &bertContact_);
        QVERIFY(chat_ > 0);
        const QByteArrayList opened = twocores::words(
            peer_.ask("open-single " + transfertest::loginHashOf(twocores::kAnna).toHex()));
        QCOMPARE(opened.value(0), QByteArray("ok"));
        peerChat_ = opened.value(2);
    }

    QUrl folder() const { return AppUtils::getContainerChatDirectory(chat_); }

    static QByteArray bytesOf(int size, int seed) {
        QByteArray bytes(size, Qt::Uninitialized);
        for (int i = 0; i < size; ++i) bytes[i] = char(i * 13 + seed);
        return bytes;
    }

    // The peer sends the bytes under name; returns the message id once downloaded here (0 when
    // it did not arrive).
    qint64 receiveFile(const QString& name, const QByteArray& bytes) {
        const auto chats = api_->createChatsManager();
        const QString hostPath = hostFiles_.filePath(name);
        QFile host(hostPath);
        if (!host.open(QIODevice::WriteOnly) || host.write(bytes) != bytes.size()) return 0;
        host.close();
        ThreadSpy added(chats.get(), &CoreApi::ChatsGeneratedInterface::callbackMessageAdded2);
        const QByteArrayList sent =
            twocores::words(peer_.ask("send-file " + peerChat_ + ' ' + hostPath.toUtf8()));
        if (sent.value(0) != "ok") return 0;
        if (!QTest::qWaitFor([&] { return !added.isEmpty(); }, twocores::kWait)) return 0;
        const qint64 message = added.first().at(1).toLongLong();
        using State = CoreApi::MessageContentState;
        const auto state = [&] {
            CoreApi::MessageContentStateResult result;
            onCoreThread([&] { result = chats->getMessageContentState(message); });
            return result.value;
        };
        if (!QTest::qWaitFor([&] { return state() == State::AvailableForDownload; },
                             twocores::kWait))
            return 0;
        onCoreThread([&] { chats->startContentDownloading(message); });
        if (!QTest::qWaitFor([&] { return state() == State::Available; }, twocores::kWait))
            return 0;
        const auto files = api_->createFilesManager();
        const QString path = folder().path();
        onCoreThread([&] { files->setCurrentPath(path); });
        return message;
    }

    // The peer's message from its command; its id once it has arrived here as an entry of the
    // type (0 when it did not).
    qint64 receiveMessage(const QByteArray& command, MessageEntry::Type type) {
        IMessageRepository* messages = Registry::objectAs<IMessageRepository>();
        QSignalSpy added(messages, &IMessageRepository::messageAdded);
        if (twocores::words(peer_.ask(command, 30000)).value(0) != "ok") return 0;
        qint64 id = 0;
        const auto arrived = [&] {
            for (const QList<QVariant>& arguments : added) {
                const auto entry = messages->findMessage(arguments.at(1).toLongLong());
                if (arguments.at(0).toLongLong() == chat_ && entry && entry->type() == type)
                    id = entry->id();
            }
            return id != 0;
        };
        return QTest::qWaitFor(arrived, 30000) ? id : 0;
    }

    // Removes the chat's messages here; whether the core took the request.
    bool removeMessages(const QList<qint64>& ids) {
        bool done = false;
        onCoreThread([&] {
            api_->createChatsManager()->removeChatMessages(
                chat_, ids,
                CoreApi::RemoveChatMessagesResultDelegate(
                    DirectDelivery, [&done](CoreApi::RemoveChatMessagesResult result,
                                            const QList<CoreApi::MessageRemoveResultStruct>&) {
                        done = result == CoreApi::RemoveChatMessagesResult::Ok;
                    }));
        });
        return done;
    }

    QByteArray readContainer(const QString& path) {
        QByteArray bytes;
        const auto facade = api_->createFilesManager();
        onCoreThread([&] {
            const auto file = facade->getFile(path);
            if (!file || file->open(CoreApi::FileOpenMode::Read) != CoreApi::FileResult::Ok) return;
            while (!file->atEnd()) {
                const auto chunk = file->read(1 << 20);
                if (chunk.first != CoreApi::FileResult::Ok) break;
                bytes += chunk.second;
            }
            file->close();
        });
        return bytes;
    }

    bool containerHas(const QString& path) {
        bool has = false;
        const auto files = api_->createFilesManager();
        onCoreThread([&] { has = files->fileExist(path); });
        return has;
    }

    qint64 chat_ = 0;
    qint64 bertContact_ = 0;
    QByteArray peerChat_;
};

}  // namespace servicetest
