#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QSharedPointer>
#include <QString>
#include <QVariantMap>
#include <optional>

#include "core/api/calls/types/callrecordentity.h"
#include "core/api/messages/types/textentity.h"
#include "core/controllers/chatsgeneratedinterface.h"
#include "entries/loadable.h"
#include "entries/messagerecords.h"
#include "entries/replymarkup.h"

// One chat message as the GUI side shows it. Built in one step from the record the message
// repository reads on the core thread; the repository keeps it, applies every change and
// announces it, readers hold it through QSharedPointer<MessageEntry> on the GUI thread. Not a
// QObject and never copied; subclasses carry what their kind of message needs.
class MessageEntry : public LoadableObject {
    Q_GADGET
public:
    enum Direction {
        NoDirection = 0,
        Incoming = 1,
        Outgoing = 2,
    };
    Q_ENUM(Direction)

    // A fixed type, so that a number outside the list is still a value of it (create refuses it).
    enum Type : int {
        UnknownType = 0,
        Text = 1,
        TextWithPreview = 2,
        Attachment = 3,
        Service = 4,
        Captcha = 5,
        MiniBubble = 6,
        Image = 7,
        Call = 8,
        Voice = 9,
        Contact = 10,
        Deleted = 11,
        Unsupported = 12,
        // Never built as entries; the message list uses Date and UnreadSign for its own rows.
        Sticker = 13,
        CustomType = 14,
        Date = 15,
        UnreadSign = 16,
    };
    Q_ENUM(Type)

    enum DeliveryStatus {
        UnknownStatus = 0,
        StatusUploaded = 1,
        StatusDelivered = 2,
        StatusRead = 3,
        StatusUploading = 4,
        StatusError = 5,
    };
    Q_ENUM(DeliveryStatus)

    enum ContentState {
        ContentAbsent = 0,
        ContentUploading = 1,
        ContentAvailableForDownload = 2,
        ContentDownloading = 3,
        ContentAvailable = 4,
        ContentCanceled = 5,
        ContentDownloadError = 6,
        ContentAvailableForUpload = 7,
        ContentExporting = 8,
        ContentImporting = 9,
        ContentError = 10,
    };
    Q_ENUM(ContentState)

    enum TextFormatOption {
        // HTML: the processed text, contact names as links.
        RichText = 1,
        // Line feeds become blanks.
        SingleLine = 2,
    };
    Q_DECLARE_FLAGS(TextFormatOptions, TextFormatOption)

    // Everything the repository reads about one message; every member after id is a core result
    // whose value counts only when its code is 0.
    struct GhostDataType {
        qint64 id = 0;
        CoreApi::Int64Result chatId;
        CoreApi::Int64Result contactId;
        // For a call message, the call's service data.
        CoreApi::StringResult text;
        CoreApi::MessageTypeResult direction;
        CoreApi::DateTimeResult dateTime;
        CoreApi::MessageDeliveryStatusResult deliveryStatus;
        CoreApi::MessageMimeTypeResult mimeType;
        CoreApi::ServiceMessageTypeResult serviceMessageType;
        CoreApi::ByteArrayResult replyMarkup;
        CoreApi::ByteArrayResult textEntities;
        CoreApi::Int64Result replyMessageId;
        Type type = UnknownType;
        CoreApi::Int64Result sharedContactId;
        CoreApi::BoolResult mentioned;
        CoreApi::BoolResult edited;
        CoreApi::BoolResult forwarded;
        CoreApi::ImageMessageResizesResult imageResizes;
        CoreApi::MessagePreviewInfoResult previewInfo;
        std::optional<CoreApi::CallRecordEntity> callRecord;
        std::optional<AttachmentData> attachmentData;
        CoreApi::StringResult referrer;
    };

    explicit MessageEntry(qint64 id);
    MessageEntry(Type type, qint64 id);

    // A new entry of the record's type, filled from it; null for a type outside the enum.
    static MessageEntry* create(const GhostDataType& data);
    // The entry type of a message from the core's kind of message and service type.
    static Type mapTypeFromResult(const CoreApi::MessageMimeTypeResult& mime,
                                  const CoreApi::ServiceMessageTypeResult& service);
    ~MessageEntry() override;
    MessageEntry(const MessageEntry&) = delete;
    MessageEntry& operator=(const MessageEntry&) = delete;

    // Asks the message repository to read the entry's details; without one nothing happens.
    void load() override;
    virtual void setData(const GhostDataType& data);
    virtual QString displayText(TextFormatOptions options) const;
    // The quote shown above a reply to this message.
    virtual QString textForReply();
    // The content map of the message delegate.
    virtual QVariantMap getContent();
    // The link under which comments of the message are counted; empty when it has none.
    virtual QString commentsReferenceUrl() const;
    virtual QByteArray thumbnail() const;
    virtual bool hasAttachment() const;
    virtual bool isEditable() const;
    virtual bool isForwardable() const;

    // Each stores the record's value, or the field's default when its code is not 0.
    void updateChatId(const CoreApi::Int64Result& result);
    void updateContactId(const CoreApi::Int64Result& result);
    void updateDirection(const CoreApi::MessageTypeResult& result);
    void updateDateTime(const CoreApi::DateTimeResult& result);
    void updateDeliveryStatus(const CoreApi::MessageDeliveryStatusResult& result);
    void updateReplyMarkup(const CoreApi::ByteArrayResult& result);
    // The raw text, its 1000-character one-line preview and its entities; the HTML form comes
    // from the message repository's processor.
    void updateText(const CoreApi::StringResult& text, const CoreApi::ByteArrayResult& entities);
    void updateReplyMessageId(const CoreApi::Int64Result& result);
    void updateSharedContactId(const CoreApi::Int64Result& result);
    void updateEdited(const CoreApi::BoolResult& result);
    void updateForwarded(const CoreApi::BoolResult& result);
    void updateReferrer(const CoreApi::StringResult& result);
    void setEdited() { edited_ = true; }

    // The contact's display name (a link to the contact with RichText), empty while the contact
    // is not loaded: its load is started and the entry announced again once it arrived.
    QString getContactText(qint64 contactId, TextFormatOptions options) const;

    // Text, TextWithPreview, Attachment, MiniBubble, Image, Voice and Contact.
    static const QList<Type>& forwardableTypes();

    qint64 chatId() const { return chatId_; }
    qint64 contactId() const { return contactId_; }
    Direction direction() const { return direction_; }
    Type type() const { return type_; }
    DeliveryStatus deliveryStatus() const { return deliveryStatus_; }
    QDateTime dateTime() const { return dateTime_; }
    // HTML.
    QString text() const { return text_; }
    QString textPreview() const { return textPreview_; }
    QString textOriginal() const { return textOriginal_; }
    ReplyMarkup replyMarkup() const { return replyMarkup_; }
    QByteArray textEntitiesData() const { return textEntitiesData_; }
    QList<TextEntity> textEntities() const { return textEntities_; }
    qint64 replyMessageId() const { return replyMessageId_; }
    qint64 sharedContactId() const { return sharedContactId_; }
    bool mentioned() const { return mentioned_; }
    bool edited() const { return edited_; }
    bool forwarded() const { return forwarded_; }
    QString referrer() const { return referrer_; }

private:
    qint64 chatId_ = 0;
    qint64 contactId_ = 0;
    Direction direction_ = NoDirection;
    const Type type_;
    DeliveryStatus deliveryStatus_ = UnknownStatus;
    QDateTime dateTime_;
    QString text_;
    QString textPreview_;
    QString textOriginal_;
    ReplyMarkup replyMarkup_;
    QByteArray textEntitiesData_;
    QList<TextEntity> textEntities_;
    qint64 replyMessageId_ = 0;
    qint64 sharedContactId_ = 0;
    bool mentioned_ = false;
    bool edited_ = false;
    bool forwarded_ = false;
    QString referrer_;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(MessageEntry::TextFormatOptions)
Q_DECLARE_METATYPE(MessageEntry::GhostDataType)
Q_DECLARE_METATYPE(QSharedPointer<MessageEntry>)
