#pragma once

#include <QList>
#include <QSharedPointer>

#include "core/controllers/chatsgeneratedinterface.h"
#include "core/controllers/contactsgeneratedinterface.h"
#include "core/cryptocontainer/fileinfo.h"
#include "repositories/chat.h"
#include "repositories/chatdto.h"
#include "repositories/contactdto.h"

class Contact;
class FileInfo;

// Writes the core's result records into the GUI-side entities; the only code that does. A
// record whose code is not 0 counts as its type's empty value. The update operations say
// whether the entity changed, so that a repository announces real changes only; map fills a
// whole entity and ends its load. GUI thread only; a null entity is left alone (false).
class Mapper {
public:
    Mapper() = delete;

    // The error a chat's load ends in when the core has no chat of its id.
    static QString unknownChatError();

    // The type, and with a new type the encrypted and free-to-join flags.
    static bool updateChatType(QSharedPointer<Chat> chat, const CoreApi::ChatTypeResultV2& type);
    // Compared with the shown name, which is the built-in one for the two built-in chats.
    static bool updateChatName(QSharedPointer<Chat> chat, const CoreApi::StringResult& name);
    // Always rewritten (a new URL makes the screens load the picture again): true.
    static bool updateChatAvatarUrl(QSharedPointer<Chat> chat,
                                    const CoreApi::BoolResult& smallAvatarEmpty);
    static bool updateChatUnreadMessageCount(QSharedPointer<Chat> chat,
                                             const CoreApi::IntResult& messages,
                                             const CoreApi::IntResult& mentions);
    static bool updateChatMuted(QSharedPointer<Chat> chat, const CoreApi::BoolResult& muted);
    // Written without comparing: true.
    static bool updateChatJoined(QSharedPointer<Chat> chat, const CoreApi::BoolResult& joined);
    // Written without comparing: true.
    static bool updateChatDraft(QSharedPointer<Chat> chat, const CoreApi::ChatDraftV2Result& draft);
    static bool updateChatCreationDateTime(QSharedPointer<Chat> chat,
                                           const CoreApi::DateTimeResult& dateTime);
    // One info per id, in the same order; other sizes change nothing.
    static bool updateChatMembers(QSharedPointer<Chat> chat, const CoreApi::Int64ListResult& ids,
                                  const QList<CoreApi::ChatMemberInfoResult>& infos);
    // Only into a chat that is loading; ends loaded, or in error.
    static void map(QSharedPointer<Chat> chat, const ChatDTO& dto);

    // Names are cleaned by the display-name rule before they are compared.
    static bool updateContactName(QSharedPointer<Contact> contact,
                                  const CoreApi::StringResult& name);
    static bool updateContactCompanyName(QSharedPointer<Contact> contact,
                                         const CoreApi::StringResult& name);
    // The avatar URL is always rewritten: true.
    static bool updateContactHasAvatar(QSharedPointer<Contact> contact,
                                       const CoreApi::BoolResult& hasAvatar);
    static bool updateContactBlocked(QSharedPointer<Contact> contact,
                                     const CoreApi::BoolResult& blocked);
    static bool updateContactInList(QSharedPointer<Contact> contact,
                                    const CoreApi::BoolResult& inContactList);
    // The last credential of each kind; a kind without one empties its text. True.
    static bool updateContactCredentials(QSharedPointer<Contact> contact,
                                         const CoreApi::CredentialListResult& credentials);
    // Whatever the contact's state; ends loaded, or in error for an id the core does not know.
    static void map(QSharedPointer<Contact> contact, const ContactDTO& dto);

    // Every field from the record, whatever the entity's state; ends loaded.
    static void map(QSharedPointer<FileInfo> fileInfo, const CoreApi::FileInfo& record);
};

// The application's role of a core member role; UnknownRole, with an assertion, for a role
// this code does not know.
Chat::ContactRole mapFromResult(const CoreApi::ChatMemberRole& role);
