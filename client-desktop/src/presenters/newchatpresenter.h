/*
 * Holds the input of a chat being set up and offers it to QML as bindable properties. Kind, name,
 * avatar and encryption are written through those properties, while the member list is read-only
 * there and changes through slots. Results are reported by signals, with chatOpened carrying the
 * id of the chat.
 */
#pragma once

#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QUrl>
#include <QVariantList>

#include "entries/contact.h"
#include "int64.h"
#include "services/ichatservice.h"

// What the new-chat dialogs collect (kind, name, avatar, members) and the start of the chat.
// canCreateChat follows the input once per pass of the event loop; members who stop being
// contacts are dropped. GUI thread only.
class NewChatPresenter : public QObject {
    Q_OBJECT
    Q_PROPERTY(int chatType READ chatType WRITE setChatType NOTIFY chatTypeChanged)
    Q_PROPERTY(
        QString chatName READ chatName WRITE setChatName RESET resetChatName NOTIFY chatNameChanged)
    Q_PROPERTY(
        QUrl chatAvatarUrl READ chatAvatarUrl WRITE setChatAvatarUrl NOTIFY chatAvatarUrlChanged)
    Q_PROPERTY(QVariantList contacts READ contacts NOTIFY contactsChanged)
    Q_PROPERTY(bool canCreateChat READ canCreateChat NOTIFY canCreateChatChanged)
    Q_PROPERTY(int maxGroupSize READ maxGroupSize CONSTANT)
    Q_PROPERTY(int maxChannelSize READ maxChannelSize CONSTANT)
    Q_PROPERTY(bool encrypted READ encrypted WRITE setEncrypted NOTIFY encryptedChanged)
public:
    // The chatType property is a plain int, so QML passes these numbers and setChatType can
    // receive a value outside the three.
    enum Type { SingleChat = 0, GroupChat = 1, Channel = 2 };
    Q_ENUM(Type)

    static constexpr int kMaxGroupSize = 100;
    // Both limits reach QML through CONSTANT properties: bindings do not expect them to change, so
    // a limit that varied at run time would need a notify signal.
    static constexpr int kMaxChannelSize = 500;

    explicit NewChatPresenter(QObject* parent = nullptr);
    ~NewChatPresenter() override;

    int chatType() const { return chatType_; }
    QString chatName() const { return chatName_; }
    QUrl chatAvatarUrl() const { return chatAvatarUrl_; }
    // For QML, which takes a QVariantList; C++ callers get the bare ids from members(), which is
    // neither a property nor invokable.
    QVariantList contacts() const;
    QList<qint64> members() const { return members_; }
    // Returns the stored flag, not a fresh check: right after a setter it can still hold the
    // answer for the earlier input.
    bool canCreateChat() const { return canCreateChat_; }
    int maxGroupSize() const { return kMaxGroupSize; }
    int maxChannelSize() const { return kMaxChannelSize; }
    bool encrypted() const { return encrypted_; }

signals:
    void chatTypeChanged();
    void chatNameChanged();
    void chatAvatarUrlChanged();
    void contactsChanged();
    void encryptedChanged();
    void accepted();
    void rejected();
    void canCreateChatChanged(bool acceptable);
    void chatOpened(Int64 chatId);

public slots:
    void setChatType(int type);
    void setChatName(QString chatName);
    void setChatAvatarUrl(QUrl url);
    void resetChatName();
    void setEncrypted(bool encrypted);
    void addContact(Int64 contactId);
    void removeContact(Int64 contactId);
    void clearContacts();
    void resetState();
    void reject();
    void accept();
    void openChatWithContact(Int64 contactId);

protected slots:
    void onOpenSingleChatResult(OpenChatResult result, qlonglong chatId);
    void onCreateGroupChatResult(qlonglong chatId);
    void onContactInvalidated(QSharedPointer<Contact> contact);
    void onContactDataChanged(QSharedPointer<Contact> contact);
    bool createChannel();
    bool createGroupChat();

private:
    bool inputValid() const;
    void queueUpdate();
    // Cleans the name up and checks it; false stops the creation.
    bool cleanUpName();
    NewChatDescriptor descriptor() const;
    bool create(bool channel);

    // Ids only, so the list itself keeps no Contact alive.
    QList<qint64> members_;
    QString chatName_;
    QUrl chatAvatarUrl_;
    // An int like the property it backs; a new presenter starts with a single chat.
    int chatType_ = SingleChat;
    bool canCreateChat_ = false;
    bool updateQueued_ = false;
    bool encrypted_ = false;
};
