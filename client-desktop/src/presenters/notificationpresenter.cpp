/*
 * Turns a chat id and a message id into the strings a popup shows, and refreshes them when the
 * repositories report a change. The chat id picks chat_; the message id picks entry_, from the
 * cache or through a request answered later. updateMessage then builds the text and its formatting
 * ranges from both. The chat has to be set first, because without chat_ no text is built.
 */
#include "presenters/notificationpresenter.h"

#include <QJsonObject>
#include <QLoggingCategory>

#include "applicationsettings.h"
#include "client.h"
#include "core/api/messages/types/textentity.h"
#include "entries/imessagerepository.h"
#include "entries/messageentry.h"
#include "registry.h"
#include "repositories/chat.h"
#include "repositories/chatrepository.h"
#include "repositories/contactrepository.h"
#include "services/applinkservice.h"
#include "utils/textutils.h"

Q_LOGGING_CATEGORY(lcNotificationPresenter, "app.NotificationPresenter")

namespace {

const char kNoChats[] = "Unable to access chat repository";
const char kNoMessages[] = "Unable to access messages repository";
// A popup shows a few lines of a text. Laid out whole, a text of a megabyte from another client
// held the window for seconds with every popup.
constexpr int kShownTextLength = 1000;

// The popup draws these ranges in its highlight colour.
TextEntity highlight(int begin, int end) {
    // The end is exclusive: callers pass a length as the end of a range that begins at 0.
    return TextEntity::createCustomEntity(QByteArrayLiteral("Highlight"), begin, end,
                                          QJsonObject());
}

}  // namespace

// Both repositories have to be registered before a presenter is built, since the subscriptions are
// made only here.
NotificationPresenter::NotificationPresenter(QObject* parent) : QObject(parent) {
    auto* chats = Registry::objectAs<ChatRepository>();
    if (!chats) {
        qCCritical(lcNotificationPresenter).noquote() << Q_FUNC_INFO << kNoChats;
        return;
    }
    connect(chats, &ChatRepository::chatDataLoaded, this, &NotificationPresenter::onChatDataLoaded);
    connect(chats, &ChatRepository::chatNameChanged, this,
            &NotificationPresenter::onChatNameChanged);
    connect(chats, &ChatRepository::chatAvatarUrlChanged, this,
            &NotificationPresenter::onChatAvatarUrlChanged);
    auto* messages = Registry::objectAs<IMessageRepository>();
    if (!messages) {
        qCCritical(lcNotificationPresenter).noquote() << Q_FUNC_INFO << kNoMessages;
        return;
    }
    connect(messages, &IMessageRepository::messageChanged, this,
            &NotificationPresenter::onMessageChanged);
    // Switching the author setting rebuilds the text of a popup that already has its message.
    if (ApplicationSettings* settings =
            Client::self_ ? Client::self_->applicationSettings() : nullptr) {
        connect(settings, &ApplicationSettings::showAuthorInNotificationChanged, this,
                &NotificationPresenter::updateMessage);
    }
}

NotificationPresenter::~NotificationPresenter() = default;

void NotificationPresenter::setChatId(Int64 chatId) {
    if (chatId_ == chatId.value()) {
        return;
    }
    // Stored before the lookups, because the slots compare incoming ids with it.
    chatId_ = chatId.value();
    auto* chats = Registry::objectAs<ChatRepository>();
    if (!chats) {
        qCCritical(lcNotificationPresenter).noquote() << Q_FUNC_INFO << kNoChats;
        chat_.reset();
    } else if (chatId_ == 0) {
        chat_.reset();
    } else {
        // The chat may be unknown here; chatName and chatAvatarUrl then return empty values. Data
        // that arrives later is announced by chatDataLoaded, and onChatDataLoaded makes the popup
        // read both again.
        chat_ = chats->getChatById(chatId_);
        if (chat_) {
            chats->load(chat_);
        }
    }
    // The text waits for the message id, which the popup sets after this.
    emit chatIdChanged();
    // Name, avatar and link all derive from the chat id, so they are announced with it, after
    // chat_ has been replaced; a binding that reads them at once gets the new chat.
    emit chatNameChanged();
    emit chatAvatarUrlChanged();
    emit callbackUrlChanged();
}

void NotificationPresenter::setMessageId(Int64 messageId) {
    if (messageId_ == messageId.value()) {
        return;
    }
    messageId_ = messageId.value();
    auto* messages = Registry::objectAs<IMessageRepository>();
    if (!messages) {
        qCCritical(lcNotificationPresenter).noquote() << Q_FUNC_INFO << kNoMessages;
        entry_.reset();
        return;
    }
    emit messageIdChanged();
    if (messageId_ == 0) {
        return;
    }
    entry_ = messages->findMessage(messageId_);
    if (!entry_) {
        // The answer may come after another message id has been set; onMessageLoaded compares the
        // ids and drops a late one.
        messages->requestMessage(
            messageId_, Delegate<qint64, const QSharedPointer<MessageEntry>&>(
                            this, [this](qint64 id, const QSharedPointer<MessageEntry>& entry) {
                                onMessageLoaded(id, entry);
                            }));
    }
    updateMessage();
}

QString NotificationPresenter::chatName() const {
    return chat_ ? chat_->getName() : QString();
}

QUrl NotificationPresenter::chatAvatarUrl() const {
    return chat_ ? chat_->getAvatarUrl() : QUrl();
}

// Needs only the id, so the link is there even while the chat itself is not loaded.
QString NotificationPresenter::callbackUrl() const {
    return AppLinkService::makeChatUrl(chatId_);
}

// The repository announces every chat here, so other ids are skipped. The getters read chat_
// directly, and signalling is enough to refresh the popup.
void NotificationPresenter::onChatDataLoaded(qlonglong chatId) {
    if (chatId != chatId_) {
        return;
    }
    emit chatNameChanged();
    emit chatAvatarUrlChanged();
}

void NotificationPresenter::onContactDataLoaded(qlonglong contactId) {
    if (entry_ && entry_->contactId() == contactId) {
        updateMessage();
    }
}

void NotificationPresenter::onChatNameChanged(qlonglong chatId) {
    if (chatId == chatId_) {
        emit chatNameChanged();
    }
}

void NotificationPresenter::onChatAvatarUrlChanged(qlonglong chatId) {
    if (chatId == chatId_) {
        emit chatAvatarUrlChanged();
    }
}

void NotificationPresenter::onMessageLoaded(qlonglong messageId,
                                            QSharedPointer<MessageEntry> messageEntry) {
    if (messageId != messageId_) {
        return;
    }
    entry_ = messageEntry;
    updateMessage();
}

void NotificationPresenter::onMessageChanged(qlonglong messageId) {
    if (messageId != messageId_) {
        return;
    }
    // A removal for everyone, or an edit that changes the kind, replaces the cached entry: the
    // one held here would go on showing the old text.
    if (auto* messages = Registry::objectAs<IMessageRepository>()) {
        // A message no longer in the cache gives null; the entry already held then stays in use.
        if (QSharedPointer<MessageEntry> current = messages->findMessage(messageId)) {
            entry_ = std::move(current);
        }
    }
    updateMessage();
}

// Rebuilds the text and its ranges from scratch in a fixed order: sender prefix, body, direction
// mark, cut to length, then the shift of the ranges by the finished prefix. The shift is right
// only if nothing is added in front of the text afterwards.
void NotificationPresenter::updateMessage() {
    if (!entry_ || !chat_) {
        messageText_.clear();
        messageTextEntitiesData_.clear();
        return;
    }
    QString prefix;
    // With the author hidden the sender's name must not come back in the text.
    ApplicationSettings* settings = Client::self_ ? Client::self_->applicationSettings() : nullptr;
    // Without settings the author is shown.
    const bool showAuthor = !settings || settings->showAuthorInNotification();
    if (showAuthor && chat_->getType() == Chat::Type::GroupChat) {
        auto* contacts = Registry::objectAs<ContactRepository>();
        const qint64 senderId = entry_->contactId();
        // Sender id 0 means there is nobody to name, so the line gets no prefix.
        if (contacts && senderId != 0) {
            const QString name = contacts->getContactDisplayNameOrYou(senderId);
            if (!name.isEmpty()) {
                // A right-to-left name would otherwise turn the whole line around it.
                prefix = TextUtils::isolatedInSentence(name) + QStringLiteral(": ");
            } else {
                // The name is not known yet. The text goes out without it for now, and
                // onMessageChanged builds it again once the sender is there.
                contacts->load(contacts->getContactById(senderId));
                auto* messages = Registry::objectAs<IMessageRepository>();
                if (!messages) {
                    qCCritical(lcNotificationPresenter).noquote() << Q_FUNC_INFO << kNoMessages;
                    return;
                }
                // The repository announces this message again once the sender has loaded.
                messages->addWaitForContactLoaded(senderId, messageId_);
            }
        }
    }

    // For a text message the entity ranges used below count positions in this string, so it must
    // not be altered before they are applied.
    const QString body =
        entry_->type() == MessageEntry::Text ? entry_->textOriginal() : entry_->displayText({});
    // U+2068 opens a directional isolate, so a prefix starting with it holds an isolated name. The
    // mark goes in before the prefix is measured, and so counts in the shift below.
    if (prefix.startsWith(QChar(0x2068))) {
        // The popup's rich text would take the isolated name's direction for the whole line.
        prefix.prepend(TextUtils::directionMark(body.isRightToLeft()));
    }
    if (entry_->type() == MessageEntry::Text) {
        QString text = body;
        QByteArray entitiesData = entry_->textEntitiesData();
        if (text.size() > kShownTextLength) {
            // A cut between the two halves of a surrogate pair would leave a broken character. If
            // position 999 holds a high surrogate, the text ends at 999 instead of 1000.
            const int end = text.at(kShownTextLength - 1).isHighSurrogate() ? kShownTextLength - 1
                                                                            : kShownTextLength;
            QList<TextEntity> kept;
            for (TextEntity entity : TextEntity::listFromJson(entitiesData)) {
                // Ranges wholly behind the cut go, and those across it are shortened: with the cut
                // at 1000, 990 to 1200 becomes 990 to 1000, and one that begins at 1000 is
                // dropped. The ellipsis added below stays outside all of them.
                if (entity.begin >= end) continue;
                entity.end = qMin(entity.end, end);
                kept.append(entity);
            }
            text = text.left(end) + QChar(0x2026);
            entitiesData = TextEntity::listToJson(kept, TextEntity::Compact);
        }
        messageText_ = prefix + text;
        if (prefix.isEmpty()) {
            messageTextEntitiesData_ = entitiesData;
        } else {
            // With a prefix of 5 characters, a range from 0 to 4 of the body becomes 5 to 9, and
            // the highlight covers 0 to 5.
            const int shift = prefix.size();
            QList<TextEntity> entities = TextEntity::listFromJson(entitiesData);
            for (TextEntity& entity : entities) {
                entity.begin += shift;
                entity.end += shift;
            }
            // Added after the loop, so the prefix's own range is not shifted.
            entities.prepend(highlight(0, shift));
            messageTextEntitiesData_ = TextEntity::listToJson(entities, TextEntity::Compact);
        }
    } else {
        // Other kinds of message have no ranges of their own: the whole line, prefix included, is
        // one highlight.
        messageText_ = prefix + body;
        messageTextEntitiesData_ =
            TextEntity::listToJson({highlight(0, messageText_.size())}, TextEntity::Compact);
    }
    // Sent once both fields are set, so a slot that reads the two together gets ranges that fit
    // the text.
    emit messageTextChanged();
    emit messageTextEntitiesDataChanged();
}
