#include "entries/messageentry.h"

#include <QCoreApplication>

#include "entries/imessagerepository.h"
#include "registry.h"
#include "repositories/contactrepository.h"
#include "services/applinkservice.h"

namespace {

constexpr int kPreviewLength = 1000;

IMessageRepository* messageRepository() {
    return Registry::objectAs<IMessageRepository>();
}

}  // namespace

MessageEntry::MessageEntry(qint64 id) : MessageEntry(UnknownType, id) {}

MessageEntry::MessageEntry(Type type, qint64 id) : LoadableObject(id), type_(type) {}

MessageEntry::~MessageEntry() = default;

void MessageEntry::load() {
    if (IMessageRepository* repository = messageRepository()) {
        repository->requestLoadEntry(id());
    }
}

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

QVariantMap MessageEntry::getContent() {
    return {{QStringLiteral("text"), displayText({})},
            {QStringLiteral("textPreview"), displayText({})},
            {QStringLiteral("textOriginal"), textOriginal_}};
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
    replyMarkup_ = ReplyMarkup::fromJson(result.result == 0 ? result.value : QByteArray());
}

void MessageEntry::updateText(const CoreApi::StringResult& text,
                              const CoreApi::ByteArrayResult& entities) {
    const QString raw = text.result == 0 ? text.value : QString();
    textPreview_ = raw.left(kPreviewLength);
    textPreview_.replace(QLatin1Char('\n'), QLatin1Char(' '));
    textEntitiesData_ = entities.result == 0 ? entities.value : QByteArray();
    textEntities_ = TextEntity::listFromJson(textEntitiesData_);
    textOriginal_ = raw;
    const IMessageRepository* repository = messageRepository();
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

QString MessageEntry::getContactText(qint64 contactId, TextFormatOptions options) const {
    auto* contacts = Registry::objectAs<ContactRepository>();
    if (!contacts) {
        return {};
    }
    const QSharedPointer<::Contact> contact = contacts->getContactById(contactId);
    if (!contact) {
        return {};
    }
    if (contact->isLoaded()) {
        const QString name = contact->getDisplayName();
        // makeContactLink escapes the name: it never becomes markup.
        return options.testFlag(RichText) ? AppLinkService::makeContactLink(contactId, name) : name;
    }
    if (IMessageRepository* repository = messageRepository()) {
        repository->addWaitForContactLoaded(contactId, id());
    }
    contacts->load(contact);
    return {};
}

const QList<MessageEntry::Type>& MessageEntry::forwardableTypes() {
    static const QList<Type> types = {Text,  TextWithPreview, Attachment, MiniBubble,
                                      Image, Voice,           Contact};
    return types;
}
