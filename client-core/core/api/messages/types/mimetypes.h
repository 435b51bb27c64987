#pragma once

// Content types of messages. They travel unchanged to other users' clients, so their text is
// part of the protocol.

class QString;

namespace CoreApi {

// Whether a message of this content type carries a file body besides its text. Exact,
// case-sensitive comparisons; a type this program does not know has content.
bool haveContent(const QString& mimeType);

constexpr char MIMETYPE_NUVARO[] = "com.nuvaro";
constexpr char MIMETYPE_TEXT[] = "com.nuvaro.textmessage";
constexpr char MIMETYPE_TEXT_WITH_PREVIEW[] = "com.nuvaro.textmessagewithpreview";
constexpr char MIMETYPE_MINIBUBBLE[] = "com.nuvaro.minibubble";
constexpr char MIMETYPE_IMAGE[] = "com.nuvaro.imagemessage";
constexpr char MIMETYPE_VOICE[] = "com.nuvaro.voicemessage";
constexpr char MIMETYPE_DATA[] = "application/octet-stream";
constexpr char MIMETYPE_CONTACT[] = "com.nuvaro.contactmessage";
constexpr char MIMETYPE_STICKER[] = "com.nuvaro.stickermessage";
constexpr char MIMETYPE_REMOVED[] = "com.nuvaro.removedmessage";
constexpr char MIMETYPE_REMOVED_HIDDEN[] = "com.nuvaro.removedmessagehidden";
constexpr char MIMETYPE_BACKUP[] = "com.nuvaro.backup";
constexpr char MIMETYPE_SERVICE[] = "com.nuvaro.service";

// Service messages: MIMETYPE_SERVICE followed by ".".
constexpr char MIMETYPE_SERVICE_CALL[] = "com.nuvaro.service.missedcall";
constexpr char MIMETYPE_SERVICE_CHATDELETED[] = "com.nuvaro.service.chat.chatdeleted";
constexpr char MIMETYPE_SERVICE_CHAT_CREATED_HIDDEN[] = "com.nuvaro.service.singlechat.created";
constexpr char MIMETYPE_SERVICE_CONFERENCE_CALL_STARTED[] =
    "com.nuvaro.service.conferencecall.started";
constexpr char MIMETYPE_SERVICE_CONTACTLIST_IMPORTED_V1[] =
    "com.nuvaro.service.contactlist.imported.v1";
constexpr char MIMETYPE_SERVICE_CONTACTLIST_UPDATED_V1[] =
    "com.nuvaro.service.contactlist.updated.v1";
constexpr char MIMETYPE_SERVICE_DELETEMESSAGES_V2[] = "com.nuvaro.service.chat.messagesdeleted.v2";
constexpr char MIMETYPE_SERVICE_DELETESINGLECHATMESSAGES_V1[] =
    "com.nuvaro.service.chat.signlechatmessagesdeleted.v1";
constexpr char MIMETYPE_SERVICE_EDIT[] = "com.nuvaro.service.editmessage";
constexpr char MIMETYPE_SERVICE_EDIT_V2[] = "com.nuvaro.service.editmessage.v2";
constexpr char MIMETYPE_SERVICE_GROUPCHAT_ACCEPTED[] = "com.nuvaro.service.groupchat.accepted";
constexpr char MIMETYPE_SERVICE_GROUPCHAT_ADMIN_ASSIGNED[] =
    "com.nuvaro.service.groupchat.admin.assigned";
constexpr char MIMETYPE_SERVICE_GROUPCHAT_ADMIN_UNASSIGNED[] =
    "com.nuvaro.service.groupchat.admin.unassigned";
constexpr char MIMETYPE_SERVICE_GROUPCHAT_AVATARCHANGED[] =
    "com.nuvaro.service.groupchat.avatarchanged";
constexpr char MIMETYPE_SERVICE_GROUPCHAT_AVATARCHANGED_V2[] =
    "com.nuvaro.service.groupchat.avatarchanged.v2";
constexpr char MIMETYPE_SERVICE_GROUPCHAT_CALL_ENDED[] = "com.nuvaro.service.groupchat.callended";
constexpr char MIMETYPE_SERVICE_GROUPCHAT_CLOSED[] = "com.nuvaro.service.groupchat.closed";
constexpr char MIMETYPE_SERVICE_GROUPCHAT_CLOSED_V2[] = "com.nuvaro.service.groupchat.closed.v2";
constexpr char MIMETYPE_SERVICE_GROUPCHAT_CREATED[] = "com.nuvaro.service.groupchat.created";
constexpr char MIMETYPE_SERVICE_GROUPCHAT_CREATED_V4[] = "com.nuvaro.service.groupchat.created.v4";
constexpr char MIMETYPE_SERVICE_GROUPCHAT_DELETED[] = "com.nuvaro.service.groupchat.deleted";
constexpr char MIMETYPE_SERVICE_GROUPCHAT_DELETED_BY_ADMIN[] =
    "com.nuvaro.service.groupchat.deletedbyadmin";
constexpr char MIMETYPE_SERVICE_GROUPCHAT_JOINED[] = "com.nuvaro.service.groupchat.joined";
constexpr char MIMETYPE_SERVICE_GROUPCHAT_MUTE_CHANGED[] =
    "com.nuvaro.service.groupchat.mutechanged";
constexpr char MIMETYPE_SERVICE_GROUPCHAT_NAMECHANGED[] =
    "com.nuvaro.service.groupchat.namechanged";
constexpr char MIMETYPE_SERVICE_GROUPCHAT_NAMECHANGED_V2[] =
    "com.nuvaro.service.groupchat.namechanged.v2";
constexpr char MIMETYPE_SERVICE_GROUPCHAT_USERADDED[] = "com.nuvaro.service.groupchat.useradded";
constexpr char MIMETYPE_SERVICE_GROUPCHAT_USERADDED_V2[] =
    "com.nuvaro.service.groupchat.useradded.v2";
constexpr char MIMETYPE_SERVICE_GROUPCHAT_USEREXCLUDED[] =
    "com.nuvaro.service.groupchat.userexcluded";
constexpr char MIMETYPE_SERVICE_GROUPCHAT_USEREXCLUDED_V2[] =
    "com.nuvaro.service.groupchat.userexcluded.v2";
constexpr char MIMETYPE_SERVICE_GROUPCHAT_USEREXIT[] = "com.nuvaro.service.groupchat.userexit";
constexpr char MIMETYPE_SERVICE_GROUPCHAT_USEREXIT_V2[] =
    "com.nuvaro.service.groupchat.userexit.v2";
constexpr char MIMETYPE_SERVICE_GROUPCHAT_YOUAREADDED_V3[] =
    "com.nuvaro.service.groupchat.youareadded.v3";
constexpr char MIMETYPE_SERVICE_GROUPCHAT_YOUAREEXCLUDED[] =
    "com.nuvaro.service.groupchat.youareexcluded";
constexpr char MIMETYPE_SERVICE_GROUPCHAT_YOUAREEXCLUDED_V2[] =
    "com.nuvaro.service.groupchat.youareexcluded.v2";
constexpr char MIMETYPE_SERVICE_IMPORT_CONTACTS_FROM_ADDRESSBOOK[] =
    "com.nuvaro.service.import.contacts.from.addressbook";
constexpr char MIMETYPE_SERVICE_MESSAGESDELETED[] = "com.nuvaro.service.chat.messagesdeleted";
constexpr char MIMETYPE_SERVICE_NEW_DEVICE_AUTHORIZED[] = "com.nuvaro.service.newdeviceauthorized";
constexpr char MIMETYPE_SERVICE_PROFILEUPDATED_V2[] = "com.nuvaro.service.profileupdated.v2";
constexpr char MIMETYPE_SERVICE_SCREENSHOT_TAKEN[] = "com.nuvaro.service.screenshot.taken";
constexpr char MIMETYPE_SERVICE_SYNC_CONTACTS[] = "com.nuvaro.service.sync.contacts";
constexpr char MIMETYPE_SERVICE_USER_JOINED_MESSENGER[] =
    "com.nuvaro.service.user.joined.messenger";

}  // namespace CoreApi
