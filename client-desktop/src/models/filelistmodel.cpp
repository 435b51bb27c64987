/*
 * Lists a chat's image messages, or a single attachment, and keeps the rows in step with the
 * message repository. A new chat or filter clears the rows and asks for ids; the answer becomes
 * rows in onAttachmentsFound, and repository signals then add, replace or remove single rows. Rows
 * not cached start as placeholders, and getAttachment requests their message, whose arrival runs
 * through onMessageChanged like any other change. setMultimedia bypasses the id request and sets
 * one row itself. The signals are connected only in the constructor, so the repository must be
 * registered before the model is created.
 */
#include "models/filelistmodel.h"

#include <QLoggingCategory>

#include "core/utils/delegate.h"
#include "entries/imagemessageentry.h"
#include "entries/imessagerepository.h"
#include "registry.h"
#include "utils/apputils.h"

Q_LOGGING_CATEGORY(lcFileListModel, "app.fileListModel", QtWarningMsg)

namespace {

const char kNoMessageRepository[] = "Message repository is not available!";

// Looked up at each use instead of being kept, and null while none is registered, so callers check
// the result.
IMessageRepository* messageRepository() {
    return Registry::objectAs<IMessageRepository>();
}

}  // namespace

FileListModel::FileListModel(QObject* parent) : QAbstractListModel(parent) {
    makeConnections();
}

FileListModel::~FileListModel() = default;

void FileListModel::makeConnections() {
    IMessageRepository* messages = messageRepository();
    if (!messages) {
        qCWarning(lcFileListModel).noquote()
            << objectName() << "makeConnections" << kNoMessageRepository;
        return;
    }
    // The model's own signals drive the listing: setChatId and setFilter only store and announce,
    // and these two connections start the request.
    connect(this, &FileListModel::chatIdChanged, this, &FileListModel::onChatIdChanged);
    connect(this, &FileListModel::filterChanged, this, &FileListModel::onFilterChanged);
    connect(messages, &IMessageRepository::messageAdded, this, &FileListModel::onMessageAdded);
    connect(messages, &IMessageRepository::messageChanged, this, &FileListModel::onMessageChanged);
    // Messages removed here leave the repository's cache without another word.
    connect(messages, &IMessageRepository::messagesRemoved, this,
            &FileListModel::onMessagesRemoved);
}

// ---- Rows and roles ----------------------------------------------------------------------------

int FileListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : rows_.size();
}

QHash<int, QByteArray> FileListModel::roleNames() const {
    static const QHash<int, QByteArray> names{
        {int(Role::MessageId), "messageId"},         {int(Role::SenderId), "senderId"},
        {int(Role::DateTime), "dateTime"},           {int(Role::AttachmentName), "attachmentName"},
        {int(Role::AttachmentUrl), "attachmentUrl"},
    };
    return names;
}

QVariant FileListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rows_.size()) {
        return {};
    }
    const QSharedPointer<AttachmentMessageEntry>& entry = rows_.at(index.row());
    // Role has int as its underlying type, so a foreign role such as Qt::DisplayRole can be cast;
    // it matches no case and yields an empty value. Reading a placeholder here does not load it;
    // getAttachment does that.
    switch (Role(role)) {
        case Role::MessageId:
            return QVariant::fromValue(Int64(entry->id()));
        case Role::SenderId:
            return QVariant::fromValue(Int64(entry->contactId()));
        case Role::DateTime:
            return entry->dateTime();
        case Role::AttachmentName:
            return entry->getFileName();
        case Role::AttachmentUrl:
            return entry->getFilePath();
        case Role::Invalid:
        case Role::RoleCount:
            break;
    }
    return {};
}

FileListModel::Role FileListModel::intToRole(int value) {
    // Both bounds are excluded: Qt::UserRole + 2 (MessageId) to + 6 (AttachmentUrl) pass, while +
    // 1 and + 7 give Invalid.
    if (value > int(Role::Invalid) && value < int(Role::RoleCount)) {
        return Role(value);
    }
    return Role::Invalid;
}

// ---- Properties --------------------------------------------------------------------------------

void FileListModel::setChatId(Int64 chatId) {
    if (chatId_ == qint64(chatId)) {
        return;
    }
    chatId_ = chatId;
    emit chatIdChanged();
}

void FileListModel::setFilter(Filter filter) {
    if (filter_ == filter) {
        return;
    }
    filter_ = filter;
    emit filterChanged();
}

void FileListModel::setMessages(const QList<QSharedPointer<AttachmentMessageEntry>>& messages) {
    // Kept to announce the count only when it differs: replacing three rows by three others resets
    // the model without countChanged.
    const int previous = rows_.size();
    beginResetModel();
    rows_ = messages;
    endResetModel();
    if (rows_.size() != previous) {
        emit countChanged();
    }
}

void FileListModel::clear() {
    setMessages({});
}

// ---- Chat mode ---------------------------------------------------------------------------------

bool FileListModel::filterImplemented(const char* operation) const {
    // There is no default case, so a compiler that checks enum switches can point out a filter
    // added later but not handled here.
    switch (filter_) {
        case Filter::Image:
            return true;
        case Filter::Invalid:
        case Filter::FilterCount:
            qCWarning(lcFileListModel).noquote()
                << objectName() << operation << "Invalid filter type!";
            return false;
        case Filter::File:
        case Filter::Voice:
        case Filter::Video:
            qCWarning(lcFileListModel).noquote()
                << objectName() << operation << "Filter type not implemented!";
            return false;
    }
    // Reached by numbers outside Filter, since intToFilter casts without a check: setFilter(42)
    // ends here and nothing is listed.
    return false;
}

void FileListModel::onFilterChanged() {
    onChatIdChanged();
}

void FileListModel::onChatIdChanged() {
    // Cleared before anything can return early, so the former chat's rows are gone while the
    // answer is awaited and also when no request is made.
    clear();
    IMessageRepository* messages = messageRepository();
    if (!messages) {
        qCWarning(lcFileListModel).noquote()
            << objectName() << "onChatIdChanged" << kNoMessageRepository;
        return;
    }
    if (!filterImplemented("onChatIdChanged")) {
        return;
    }
    CoreApi::SearchFilter filter;
    // Fixed to images because Image is the one filter that passes the check above; listing another
    // filter means changing both places.
    filter.messageType = CoreApi::MessageMimeType::Image;
    messages->requestAttachmentsByType(
        chatId_, filter,
        SearchMessagesDelegate(this,
                               [this](qint64 chatId, qint64, qint64, const QList<qint64>& ids) {
                                   onAttachmentsFound(chatId, ids);
                               }));
}

void FileListModel::onAttachmentsFound(qint64 chatId, const QList<qint64>& ids) {
    // An answer for a chat shown before.
    if (chatId != chatId_) {
        return;
    }
    IMessageRepository* messages = messageRepository();
    QList<QSharedPointer<AttachmentMessageEntry>> rows;
    rows.reserve(ids.size());
    for (const qint64 id : ids) {
        // The cast gives null for a message that is not cached and for one that is no attachment.
        // Either way a placeholder with just the id takes the row, so rows match ids one for one:
        // ids 5, 6, 7 with only 6 cached give placeholder, entry, placeholder.
        QSharedPointer<AttachmentMessageEntry> entry =
            messages ? qSharedPointerDynamicCast<AttachmentMessageEntry>(messages->findMessage(id))
                     : nullptr;
        if (!entry) {
            entry = QSharedPointer<ImageMessageEntry>::create(id);
        }
        rows.append(entry);
    }
    setMessages(rows);
}

void FileListModel::onMessageAdded(qlonglong chatId, qlonglong messageId) {
    // The chat is compared first, so messages of other chats do not set off the filter's warning.
    if (chatId != chatId_ || !filterImplemented("onMessageAdded")) {
        return;
    }
    IMessageRepository* messages = messageRepository();
    if (!messages) {
        qCWarning(lcFileListModel).noquote()
            << objectName() << "onMessageAdded" << kNoMessageRepository;
        return;
    }
    const QSharedPointer<MessageEntry> entry = messages->findMessage(messageId);
    // This check is what the static cast below relies on: only entries of the Image type are
    // treated as attachments.
    if (!entry || entry->type() != MessageEntry::Image) {
        return;
    }
    // The new row goes last: with three rows, it is row 3. The number is taken before the append,
    // as beginInsertRows must be told before the list changes.
    const int row = rows_.size();
    beginInsertRows(QModelIndex(), row, row);
    rows_.append(entry.staticCast<AttachmentMessageEntry>());
    endInsertRows();
    emit countChanged();
}

void FileListModel::onMessageChanged(qlonglong messageId) {
    IMessageRepository* messages = messageRepository();
    if (!messages) {
        qCWarning(lcFileListModel).noquote()
            << objectName() << "onMessageChanged" << kNoMessageRepository;
        return;
    }
    // Changes are reported by message id alone, so those for messages not listed here end at the
    // row check.
    const int row = getRowByMessageId(messageId);
    if (row < 0) {
        return;
    }
    const QSharedPointer<MessageEntry> entry = messages->findMessage(messageId);
    if (!entry) {
        return;
    }
    const auto attachment = qSharedPointerDynamicCast<AttachmentMessageEntry>(entry);
    // A row can only hold an attachment, so a message that turned into anything else leaves the
    // list just like a deleted one.
    if (entry->type() == MessageEntry::Deleted || !attachment) {
        onMessageDeleted(rows_.at(row));
        return;
    }
    // A file opened by its name is shown as its name says (a picture sent as a file, say), not
    // as its message's kind: the row stays, with who sent the file and when.
    const QSharedPointer<AttachmentMessageEntry>& byName = rows_.at(row);
    // The types differ when setMultimedia built an image entry from the name while the message is
    // a plain attachment. Only sender, date and size are copied, so the path and load state set
    // there survive.
    if (byName->type() != attachment->type()) {
        byName->updateContactId(CoreApi::Int64Result{0, attachment->contactId()});
        byName->updateDateTime(CoreApi::DateTimeResult{0, attachment->dateTime()});
        byName->updateFileSize(CoreApi::Int64Result{0, attachment->getFileSize()});
        // An empty role list tells views that any role may have changed.
        emit dataChanged(index(row), index(row), {});
        return;
    }
    // This is how a placeholder gives way to the loaded entry: the row keeps its place, so
    // dataChanged is enough and no reset is needed.
    rows_[row] = attachment;
    emit dataChanged(index(row), index(row), {});
}

// The pointer is taken by value: the caller passes an element of rows_, and a reference to it
// would dangle once the row is removed.
void FileListModel::onMessageDeleted(QSharedPointer<AttachmentMessageEntry> message) {
    if (!message) {
        return;
    }
    const int row = getRowByMessageId(message->id());
    if (row >= 0) {
        removeRow(row);
    }
}

void FileListModel::onMessagesRemoved(qlonglong chatId, QList<qint64> messageIds) {
    if (chatId != chatId_) {
        return;
    }
    for (const qint64 id : messageIds) {
        // Searched anew for each id, as every removal shifts the rows after it: once row 1 is
        // gone, the former row 2 is row 1.
        const int row = getRowByMessageId(id);
        if (row >= 0) {
            removeRow(row);
        }
    }
}

// The row must exist; callers check it first. The name hides the base class's removeRow, so calls
// within this class come here.
void FileListModel::removeRow(int row) {
    beginRemoveRows(QModelIndex(), row, row);
    rows_.removeAt(row);
    endRemoveRows();
    emit countChanged();
}

// ---- Rows on demand ----------------------------------------------------------------------------

QSharedPointer<AttachmentMessageEntry> FileListModel::getAttachment(int row) {
    if (row < 0 || row >= rows_.size()) {
        return nullptr;
    }
    if (!rows_.at(row)->isLoaded()) {
        loadMessage(rows_.at(row)->id());
    }
    // Read again by number, because an answer given during the request may already have replaced
    // or removed the row. value() then returns the new entry, or null if the row is now past the
    // end.
    return rows_.value(row);
}

// Searches from the front, so the cost grows with the rows; -1 means not listed.
int FileListModel::getRowByMessageId(Int64 messageId) const {
    for (int row = 0; row < rows_.size(); ++row) {
        if (rows_.at(row)->id() == qint64(messageId)) {
            return row;
        }
    }
    return -1;
}

void FileListModel::loadMessage(qint64 messageId) {
    const int row = getRowByMessageId(messageId);
    if (row < 0 || rows_.at(row)->isLoaded()) {
        return;
    }
    IMessageRepository* messages = messageRepository();
    if (!messages) {
        qCWarning(lcFileListModel).noquote()
            << objectName() << "loadMessage" << kNoMessageRepository;
        return;
    }
    messages->requestMessage(messageId,
                             Delegate<qint64, const QSharedPointer<MessageEntry>&>(
                                 this, [this](qint64 id, const QSharedPointer<MessageEntry>&) {
                                     // The delivered entry is ignored: onMessageChanged fetches it
                                     // from the repository by id, so loading and later changes
                                     // update a row by the same path.
                                     onMessageChanged(id);
                                 }));
}

// ---- Single mode -------------------------------------------------------------------------------

void FileListModel::setMultimedia(Int64 chatId, Int64 messageId, const QString& fileName) {
    // Cleared first, so a failure below leaves an empty model instead of the previous attachment.
    clear();
    IMessageRepository* messages = messageRepository();
    if (!messages) {
        qCWarning(lcFileListModel).noquote()
            << objectName() << "setMultimedia" << kNoMessageRepository;
        return;
    }
    // Not announced: the chat's images are not what is shown.
    chatId_ = chatId;
    if (!fileName.isEmpty()) {
        // The three-argument arg() replaces all markers in one pass, so a percent sign in the file
        // name stays as it is: chat 42 and "a%1.png" give "/.chats/42/a%1.png".
        const QString path = QStringLiteral("%1%2/%3").arg(QStringLiteral("/.chats/"),
                                                           QString::number(chatId_), fileName);
        QSharedPointer<AttachmentMessageEntry> entry;
        // The name alone picks the entry's class; the message is not consulted, so its kind may
        // turn out different in onMessageChanged.
        if (AppUtils::isSupportedImage(fileName)) {
            entry = QSharedPointer<ImageMessageEntry>::create(messageId);
        } else {
            entry = QSharedPointer<AttachmentMessageEntry>::create(messageId);
        }
        entry->updateFilePath(CoreApi::StringResult{0, path});
        // Marked loaded because the entry is complete without its message; otherwise getAttachment
        // would request it.
        entry->setLoadState(Loadable::Loaded);
        entry->updateState(
            CoreApi::MessageContentStateResult{0, CoreApi::MessageContentState::Available});
        setMessages({entry});
        return;
    }
    // Without a name only the cache is consulted: no request is started for a message that is not
    // there.
    const auto entry = messages->findMessage(messageId);
    if (!entry || entry->type() != MessageEntry::Attachment) {
        qCCritical(lcFileListModel).noquote() << objectName() << "setMultimedia"
                                              << "Message not found!";
        return;
    }
    setMessages({entry.staticCast<AttachmentMessageEntry>()});
}
