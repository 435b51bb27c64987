#pragma once

// The composition root over a real core signed in to the stand-in as anna, with the single chat
// of the peer program (bert), the own contact known to the contact repository, and what the
// peer sees of anna's messages. The build's CanEditProfile feature can be switched off.

#include <QSignalSpy>
#include <QtTest>

#include "chatfilesfixture.h"
#include "clientfeatures.h"
#include "core/api/messages/types/textentity.h"
#include "core/controllers/chatsgeneratedinterface.h"
#include "core/controllers/filesgeneratedinterface.h"
#include "core/cryptocontainer/filegeneratedinterface.h"
#include "entries/imessagerepository.h"
#include "presenters/chatpresenter.h"
#include "registry.h"
#include "repositories/chat.h"
#include "repositories/chatrepository.h"
#include "repositories/contactrepository.h"

namespace presentertest {

// The build's feature table with CanEditProfile switchable.
class SwitchableFeatures : public ClientFeatures {
public:
    bool contains(Feature feature) const override {
        return feature == CanEditProfile ? canEditProfile : ClientFeatures::contains(feature);
    }
    bool canEditProfile = true;
};

class SwitchableFeaturesClient : public Client {
public:
    ClientFeatures* features() const override { return &switchable; }
    mutable SwitchableFeatures switchable;
};

// What the peer program received of one message.
struct Received {
    QByteArray mimeType;
    QString text;
    QByteArray entities;
};

class ChatPresenterFixture : public servicetest::ChatFilesFixture {
protected:
    void startWithChat() {
        ChatFilesFixture::startWithChat<SwitchableFeaturesClient>();
        if (QTest::currentTestFailed()) return;
        QTRY_VERIFY_WITH_TIMEOUT(contacts()->getSelfContact()->getId() != 0, twocores::kWait);
        self_ = contacts()->getSelfContact()->getId();
    }

    ChatRepository* chats() { return Registry::objectAs<ChatRepository>(); }
    ContactRepository* contacts() { return Registry::objectAs<ContactRepository>(); }
    IMessageRepository* messageRepository() { return Registry::objectAs<IMessageRepository>(); }
    SwitchableFeatures& features() {
        return static_cast<SwitchableFeaturesClient*>(client_.get())->switchable;
    }

    static QByteArray entitiesOf(const QList<TextEntity>& list) {
        return TextEntity::listToJson(list, TextEntity::Compact);
    }

    static QString describe(const QByteArray& json) {
        QStringList parts;
        for (const TextEntity& entity : TextEntity::listFromJson(json)) {
            parts << QStringLiteral("%1:%2-%3")
                         .arg(QString::fromLatin1(entity.rawType()))
                         .arg(entity.begin)
                         .arg(entity.end);
        }
        return parts.join(QLatin1Char(' '));
    }

    // The peer sends text into the single chat; answers anna's id of it once the message
    // repository has cached it and the peer's own id (0 both when it did not arrive).
    QPair<qint64, qint64> peerSends(const QByteArray& text) {
        QSignalSpy added(messageRepository(), &IMessageRepository::messageAdded);
        const QByteArrayList sent = twocores::words(peer_.ask("send " + peerChat_ + ' ' + text));
        if (sent.value(0) != "ok") return {0, 0};
        const qint64 peerId = sent.value(2).toLongLong();
        const auto here = [&]() -> qint64 {
            for (const QList<QVariant>& values : added) {
                const qint64 id = values.value(1).toLongLong();
                const QSharedPointer<MessageEntry> entry = messageRepository()->findMessage(id);
                if (values.value(0).toLongLong() == chat_ && entry &&
                    entry->direction() == MessageEntry::Incoming)
                    return id;
            }
            return 0;
        };
        (void)QTest::qWaitFor([&] { return here() != 0; }, twocores::kWait);
        return {here(), peerId};
    }

    // Anna's next outgoing message of the single chat once the message repository cached it.
    qint64 nextOwnMessage(QSignalSpy& added) {
        const auto own = [&]() -> qint64 {
            for (const QList<QVariant>& values : added) {
                const QSharedPointer<MessageEntry> entry =
                    messageRepository()->findMessage(values.value(1).toLongLong());
                if (entry && entry->direction() == MessageEntry::Outgoing) return entry->id();
            }
            return 0;
        };
        (void)QTest::qWaitFor([&] { return own() != 0; }, twocores::kWait);
        return own();
    }

    // The next message the peer receives.
    Received nextAtPeer() {
        const QByteArrayList added = nextIncomingAtPeer();
        Received received;
        if (added.size() != 5) return received;
        const QByteArrayList w = twocores::words(peer_.ask("detail " + added.at(2)));
        if (w.size() != 9 || w.at(0) != "ok") return received;
        const auto fromWord = [](const QByteArray& word) {
            return word == "-" ? QByteArray() : QByteArray::fromBase64(word);
        };
        received.mimeType = w.at(2) == "-" ? QByteArray() : w.at(2);
        received.text = QString::fromUtf8(fromWord(w.at(7)));
        received.entities = fromWord(w.at(8));
        return received;
    }

    bool writeContainerFile(const QString& path, const QByteArray& bytes) {
        bool written = false;
        onCoreThread([&] {
            const auto files = api_->createFilesManager();
            const QString folder = path.left(path.lastIndexOf(QLatin1Char('/')));
            if (!files->pathExist(folder)) files->createDirectory(folder);
            const auto file = files->getFile(path);
            if (!file || file->open(CoreApi::FileOpenMode::Write) != CoreApi::FileResult::Ok)
                return;
            written = file->write(bytes) == CoreApi::FileResult::Ok;
            file->close();
        });
        return written;
    }

    // The chat's entity once loaded.
    QSharedPointer<Chat> loadedChat(qint64 id) {
        const QSharedPointer<Chat> chat = chats()->getChatById(id);
        chats()->load(chat);
        (void)QTest::qWaitFor([&] { return chat->isLoaded(); }, twocores::kWait);
        return chat;
    }

    qint64 self_ = 0;
};

}  // namespace presentertest
