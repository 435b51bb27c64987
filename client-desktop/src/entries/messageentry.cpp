/*
 * Turns a message record read from the core into an entry for the GUI. mapTypeFromResult picks the
 * entry type from the core's codes, create builds the matching subclass and calls its setData, and
 * the update methods store the record field by field. Core values carry a result code, and the
 * update methods replace a failed value with a default. Text is kept raw, as a one-line preview
 * and as HTML. The message and contact repositories are looked up in the registry at the time of
 * use, and a missing one is tolerated.
 */
#include "entries/messageentry.h"

#include <QCoreApplication>
#include <QDebug>

#include "entries/attachmentmessageentry.h"
#include "entries/callmessageentry.h"
#include "entries/captchamessageentry.h"
#include "entries/contactmessageentry.h"
#include "entries/deletedmessageentry.h"
#include "entries/imagemessageentry.h"
#include "entries/imessagerepository.h"
#include "entries/minibubblemessageentry.h"
#include "entries/servicemessageentry.h"
#include "entries/textwithpreviewmessageentry.h"
#include "entries/voicemessageentry.h"
#include "registry.h"
#include "repositories/contactrepository.h"
#include "services/applinkservice.h"

namespace {

// Counted in QString's UTF-16 units, so a character such as an emoji can take two or more.
constexpr int kPreviewLength = 1000;

// Looked up anew on each call; callers test the result for null.
IMessageRepository* messageRepository() {
    return Registry::objectAs<IMessageRepository>();
}

}  // namespace

MessageEntry::MessageEntry(qint64 id) : MessageEntry(UnknownType, id) {}

// The type is const and set here once, so a message that turns from Text to Deleted needs a new
// entry.
MessageEntry::MessageEntry(Type type, qint64 id) : LoadableObject(id), type_(type) {}

MessageEntry::~MessageEntry() = default;

// Nothing here keeps the pointer, so the caller owns the new entry. data.type must already hold
// the mapped type: the record's mimeType is not consulted.
MessageEntry* MessageEntry::create(const GhostDataType& data) {
    // The cast makes a negative number huge, so one comparison guards both ends: 16 passes, while
    // 17 and -1 are refused. The switch has a case for each value that passes, so entry is not
    // null when setData is called on it.
    if (unsigned(data.type) > unsigned(UnreadSign)) {
        qCritical() << Q_FUNC_INFO << "Unknown entry type";
        return nullptr;
    }
    MessageEntry* entry = nullptr;
    const qint64 id = data.id;
    switch (data.type) {
        case Text:
            entry = new TextMessageEntry(id);
            break;
        case TextWithPreview:
            entry = new TextWithPreviewMessageEntry(id);
            break;
        case Attachment:
            entry = new AttachmentMessageEntry(id);
            break;
        case Service:
            // mapTypeFromResult answers Service even when the service type could not be read, so
            // the failed case does occur here and becomes Unknown.
            entry = new ServiceMessageEntry(data.serviceMessageType.result == 0
                                                ? data.serviceMessageType.value
                                                : CoreApi::ServiceMessageType::Unknown,
                                            id);
            break;
        case Captcha:
            entry = new CaptchaMessageEntry(id);
            break;
        case MiniBubble:
            entry = new MiniBubbleMessageEntry(id);
            break;
        case Image:
            entry = new ImageMessageEntry(id);
            break;
        case Call:
            entry = new CallMessageEntry(id);
            break;
        case Voice:
            entry = new VoiceMessageEntry(id);
            break;
        case Contact:
            entry = new ContactMessageEntry(id);
            break;
        case Deleted:
            entry = new DeletedMessageEntry(id);
            break;
        case UnknownType:
        case Unsupported:
        case Sticker:
        case CustomType:
        case Date:
        case UnreadSign:
            // The entry reports Unsupported from type(), whichever of these values the record had.
            entry = new MessageEntry(Unsupported, id);
            break;
    }
    // setData is virtual and so has to wait until the subclass is fully constructed; called from
    // the MessageEntry constructor, the subclass's override would not run.
    entry->setData(data);
    return entry;
}

MessageEntry::Type MessageEntry::mapTypeFromResult(
    const CoreApi::MessageMimeTypeResult& mime, const CoreApi::ServiceMessageTypeResult& service) {
    // Unsupported is a type that create accepts, so a message whose kind could not be read still
    // gets an entry instead of null.
    if (mime.result != 0) {
        return Unsupported;
    }
    // The core's numbers are not those of Type: code 1 is Voice, which is 9 in Type, so a plain
    // cast would pick the wrong kind.
    switch (int(mime.value)) {
        case 0:
            return Text;
        case 1:
            return Voice;
        case 2:
            return Attachment;
        case 3:
            // The service value is compared only after its code is checked; when that read failed
            // the message counts as Service, not Call.
            return service.result == 0 && service.value == CoreApi::ServiceMessageType::Call
                       ? Call
                       : Service;
        case 4:
            return Image;
        case 7:
            return Contact;
        case 8:
            return TextWithPreview;
        case 9:
            return MiniBubble;
        case 10:
            return Deleted;
        // Stickers, backups and anything newer than this client.
        default:
            return Unsupported;
    }
}

void MessageEntry::load() {
    if (IMessageRepository* repository = messageRepository()) {
        repository->requestLoadEntry(id());
    }
}

// Overwrites the whole set of fields, so on a second call a value that failed to read does not
// survive from the first: chat id 42 becomes 0. An override that skips this base call leaves these
// fields untouched.
void MessageEntry::setData(const GhostDataType& data) {
    updateChatId(data.chatId);
    updateContactId(data.contactId);
    updateDirection(data.direction);
    updateDateTime(data.dateTime);
    updateDeliveryStatus(data.deliveryStatus);
    updateReplyMarkup(data.replyMarkup);
    updateText(data.text, data.textEntities);
    updateReplyMessageId(data.replyMessageId);
    updateSharedContactId(data.sharedContactId);
    updateEdited(data.edited);
    updateForwarded(data.forwarded);
    updateReferrer(data.referrer);
    mentioned_ = data.mentioned.result == 0 && data.mentioned.value;
}

QString MessageEntry::displayText(TextFormatOptions) const {
    return QCoreApplication::translate("MessageEntry", "Unsupported message type");
}

QString MessageEntry::textForReply() {
    return {};
}

// displayText is virtual, so a subclass that overrides only that method gets its own text under
// all three keys.
QVariantMap MessageEntry::getContent() {
    // The text delegate that shows these rows reads textOriginal: what the sender wrote under a
    // kind this program cannot show (a sticker's data, a newer kind) is not shown as text.
    const QString shown = displayText({});
    return {{QStringLiteral("text"), shown},
            {QStringLiteral("textPreview"), shown},
            {QStringLiteral("textOriginal"), shown}};
}

QString MessageEntry::commentsReferenceUrl() const {
    return {};
}

QByteArray MessageEntry::thumbnail() const {
    return {};
}

bool MessageEntry::hasAttachment() const {
    return false;
}

bool MessageEntry::isEditable() const {
    return false;
}

// Goes by the entry's type, not the core's kind: a sticker is built as Unsupported and is
// therefore not forwardable.
bool MessageEntry::isForwardable() const {
    return forwardableTypes().contains(type_);
}

void MessageEntry::updateChatId(const CoreApi::Int64Result& result) {
    chatId_ = result.result == 0 ? result.value : 0;
}

void MessageEntry::updateContactId(const CoreApi::Int64Result& result) {
    contactId_ = result.result == 0 ? result.value : 0;
}

void MessageEntry::updateDirection(const CoreApi::MessageTypeResult& result) {
    // Reset first, so that a failed read or an unlisted code leaves NoDirection and not the
    // direction of an earlier record.
    direction_ = NoDirection;
    if (result.result != 0) {
        return;
    }
    switch (int(result.value)) {
        case 0:
            direction_ = Incoming;
            break;
        // Written here or on another device of the account.
        case 1:
        case 2:
            direction_ = Outgoing;
            break;
        default:
            break;
    }
}

void MessageEntry::updateDateTime(const CoreApi::DateTimeResult& result) {
    dateTime_ = result.result == 0 ? result.value : QDateTime();
}

void MessageEntry::updateDeliveryStatus(const CoreApi::MessageDeliveryStatusResult& result) {
    // -1 matches no case, so a failed read ends in the default branch together with unlisted
    // codes. The listed codes move up by one, because 0 is UnknownStatus on this side: the core's
    // 2 becomes StatusRead, which is 3.
    const int status = result.result == 0 ? int(result.value) : -1;
    switch (status) {
        case 0:
            deliveryStatus_ = StatusUploaded;
            break;
        case 1:
            deliveryStatus_ = StatusDelivered;
            break;
        case 2:
            deliveryStatus_ = StatusRead;
            break;
        case 3:
            deliveryStatus_ = StatusUploading;
            break;
        case 4:
            deliveryStatus_ = StatusError;
            break;
        default:
            deliveryStatus_ = UnknownStatus;
            break;
    }
}

void MessageEntry::updateReplyMarkup(const CoreApi::ByteArrayResult& result) {
    // A failed read is parsed as an empty array, so markup from an earlier record is replaced too.
    replyMarkup_ = ReplyMarkup::fromJson(result.result == 0 ? result.value : QByteArray());
}

void MessageEntry::updateText(const CoreApi::StringResult& text,
                              const CoreApi::ByteArrayResult& entities) {
    const QString raw = text.result == 0 ? text.value : QString();
    // left() gives a separate string, so replacing line feeds in it does not touch raw, which is
    // still needed below. The replacement is one for one: a text of 1500 units with a line feed at
    // index 10 gives a preview of 1000 units with a blank at index 10.
    textPreview_ = raw.left(kPreviewLength);
    textPreview_.replace(QLatin1Char('\n'), QLatin1Char(' '));
    textEntitiesData_ = entities.result == 0 ? entities.value : QByteArray();
    // Parsed before the HTML step, which takes the list as its input.
    textEntities_ = TextEntity::listFromJson(textEntitiesData_);
    textOriginal_ = raw;
    const IMessageRepository* repository = messageRepository();
    // Without a repository or a processor the text is only escaped, and the entities have no
    // effect on it.
    const MessageProcessor* processor = repository ? repository->messageProcessor() : nullptr;
    // text is HTML either way: a peer's raw text never becomes markup.
    text_ = processor ? processor->processMessage(raw, textEntities_) : raw.toHtmlEscaped();
}

void MessageEntry::updateReplyMessageId(const CoreApi::Int64Result& result) {
    replyMessageId_ = result.result == 0 ? result.value : 0;
}

void MessageEntry::updateSharedContactId(const CoreApi::Int64Result& result) {
    sharedContactId_ = result.result == 0 ? result.value : 0;
}

void MessageEntry::updateEdited(const CoreApi::BoolResult& result) {
    edited_ = result.result == 0 && result.value;
}

void MessageEntry::updateForwarded(const CoreApi::BoolResult& result) {
    forwarded_ = result.result == 0 && result.value;
}

void MessageEntry::updateReferrer(const CoreApi::StringResult& result) {
    referrer_ = result.result == 0 ? result.value : QString();
}

// An empty result can mean no contact repository, no such contact, one not loaded yet, or a loaded
// one without a name; only the contact not yet loaded gets a load started. Of the options just
// RichText matters here.
QString MessageEntry::getContactText(qint64 contactId, TextFormatOptions options) const {
    auto* contacts = Registry::objectAs<ContactRepository>();
    if (!contacts) {
        return {};
    }
    // The leading colons are needed: inside this class, Contact alone is the enumerator of Type.
    const QSharedPointer<::Contact> contact = contacts->getContactById(contactId);
    if (!contact) {
        return {};
    }
    if (contact->isLoaded()) {
        const QString name = contact->getDisplayName();
        // makeContactLink escapes the name: it never becomes markup.
        return options.testFlag(RichText) ? AppLinkService::makeContactLink(contactId, name) : name;
    }
    // The message is put on the waiting list before the load starts, so that even a load that
    // finishes at once finds it there.
    if (IMessageRepository* repository = messageRepository()) {
        repository->addWaitForContactLoaded(contactId, id());
    }
    contacts->load(contact);
    return {};
}

const QList<MessageEntry::Type>& MessageEntry::forwardableTypes() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QList<Type> types = {Text,  TextWithPreview, Attachment, MiniBubble,
                                      Image, Voice,           Contact};
    return types;
}
