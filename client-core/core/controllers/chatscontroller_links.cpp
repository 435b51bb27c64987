// Links of messages: internal URLs, the referrer a comments chat keeps of its message and link,
// instant views of links and the comments information of a link.

#include <QUrl>
#include <QUrlQuery>

#include "chatscontroller.h"
#include "core/api/messages/types/messagepreviewinfo.h"
#include "core/models/chatsmodelinterface.h"
#include "core/models/contactsmodelinterface.h"
#include "core/utils/core_config.h"

namespace CoreApi {

namespace {

// Referrer items carry UTF-8 text in standard Base64; "+", "/" and "=" stay as they are.
QString encodeItem(const QString& text) {
    return QString::fromLatin1(text.toUtf8().toBase64());
}

QByteArray decodeItem(const QUrlQuery& query, const QString& key) {
    return QByteArray::fromBase64(query.queryItemValue(key, QUrl::FullyDecoded).toLatin1());
}

// The host as the text writes it, percent-decoded: QUrl gives hosts lower-cased.
QString writtenHost(const QString& url) {
    const int schemeEnd = url.indexOf(QLatin1Char(':'));
    if (schemeEnd < 0 || url.midRef(schemeEnd + 1, 2) != QLatin1String("//")) {
        return QString();
    }
    const int start = schemeEnd + 3;
    int end = url.size();
    for (const QLatin1Char delimiter : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
        const int at = url.indexOf(delimiter, start);
        if (at >= 0 && at < end) {
            end = at;
        }
    }
    QString authority = url.mid(start, end - start);
    authority.remove(0, authority.lastIndexOf(QLatin1Char('@')) + 1);
    const int port = authority.lastIndexOf(QLatin1Char(':'));
    if (port >= 0) {
        authority.truncate(port);
    }
    return QUrl::fromPercentEncoding(authority.toUtf8());
}

}  // namespace

int ChatsController::getInternalUrlType(const QString& url) {
    const QUrl parsed(url, QUrl::TolerantMode);
    if (parsed.scheme() != Config::internalScheme()) {
        return 0;
    }
    QString host = parsed.host(QUrl::FullyDecoded);
    // Hosts are told apart case-sensitively: "Message" is no message link.
    if (writtenHost(url) != host) {
        host.clear();
    }
    if (host == QLatin1String("opench")) {
        return 1;
    }
    if (host == QLatin1String("message")) {
        return 2;
    }
    return 0;
}

StringResult ChatsController::getReferrerToMessage(qint64 messageId) {
    StringResult answer;
    qint64 chatId = 0;
    qint64 idOnServer = 0;
    if (messagesModel_->getMessageChatId(messageId, chatId) !=
            UserMessagesModelInterface::Success ||
        chatsModel_->getChatIdOnServer(chatId, idOnServer) != 0) {
        return answer;
    }
    // The message id stays 0: the referrer names the chat, not the message.
    QString url = Config::internalScheme() + QStringLiteral("://message?chid=") +
                  QString::number(idOnServer) + QStringLiteral("&msgid=0");
    MessagePreviewInfo preview;
    if (messagesModel_->getMessagePreviewInfo(messageId, preview) ==
        UserMessagesModelInterface::Success) {
        if (!preview.url.isEmpty() && !preview.normalizedUrl.isEmpty()) {
            url += QStringLiteral("&url=") + encodeItem(preview.url) +
                   QStringLiteral("&normalizedUrl=") + encodeItem(preview.normalizedUrl);
        }
        if (!preview.title.isEmpty()) {
            url += QStringLiteral("&title=") + encodeItem(preview.title);
        }
    }
    answer.result = 0;
    answer.value = url;
    return answer;
}

int ChatsController::readCommentsReferrer(qint64 chatId, QUrlQuery& query) {
    QString referrer;
    if (chatsModel_->getChatReferrer(chatId, referrer) != 0) {
        return 1;
    }
    if (getInternalUrlType(referrer) != 2) {
        return 2;
    }
    query = QUrlQuery(QUrl(referrer, QUrl::TolerantMode));
    return 0;
}

StringResult ChatsController::getChatIVOriginalUrl(qint64 chatId) {
    StringResult answer;
    QUrlQuery query;
    if (readCommentsReferrer(chatId, query) != 0) {
        return answer;
    }
    answer.result = 0;
    answer.value = QString::fromUtf8(decodeItem(query, QStringLiteral("url")));
    return answer;
}

StringResult ChatsController::getChatIVTitle(qint64 chatId) {
    StringResult answer;
    QUrlQuery query;
    if (readCommentsReferrer(chatId, query) == 0) {
        const QString title = QString::fromUtf8(decodeItem(query, QStringLiteral("title")));
        if (!title.isEmpty()) {
            answer.result = 0;
            answer.value = title;
            return answer;
        }
    }
    QString name;
    if (chatsModel_->getChatName(chatId, name) == 0) {
        answer.result = 0;
        answer.value = name;
    }
    return answer;
}

Int64Result ChatsController::getReferrerChatIdForCommentsChat(qint64 chatId) {
    Int64Result answer;
    QUrlQuery query;
    if (readCommentsReferrer(chatId, query) != 0) {
        return answer;
    }
    // Not a number reads as 0, which names no chat.
    const qint64 idOnServer = query.queryItemValue(QStringLiteral("chid")).toLongLong();
    qint64 localId = 0;
    if (chatsModel_->getChatId(idOnServer, localId) == 0) {
        answer.result = 0;
        answer.value = localId;
    }
    return answer;
}

// A web link may stand for one of the service's chats or messages, which the service alone
// knows: it is asked, and whatever it cannot tell is left to the browser.
void ChatsController::requestProcessUrl(const QString& url, ProcessUrlResultDelegate delegate) {
    ProcessUrlInfo info;
    info.url = url;
    info.resolvedUrl = url;
    QUrl asked(url, QUrl::TolerantMode);
    // The shell marks a link clicked in a message with that message; the service knows the
    // link without the mark.
    QUrlQuery query(asked);
    query.removeAllQueryItems(QStringLiteral("nvr_msg_id"));
    asked.setQuery(query.isEmpty() ? QString() : query.query(QUrl::FullyEncoded));
    const QString scheme = asked.scheme();
    const quint64 number = scheme == QLatin1String("http") || scheme == QLatin1String("https")
                               ? messagesModel_->requestUrlIV(asked.toString(QUrl::FullyEncoded))
                               : 0;
    if (number == 0) {
        delegate.callOnce(ProcessUrlResult::Success, info);
        return;
    }
    armIVAnswer(number, [info, delegate](IVForMessageResult result, const IVUrlInfo& modelInfo) {
        ProcessUrlInfo answer = info;
        const QString resolved =
            modelInfo.originalUrl.isEmpty() ? modelInfo.url : modelInfo.originalUrl;
        if (result == IVForMessageResult::Success && modelInfo.urlType == 2 &&
            !resolved.isEmpty()) {
            answer.resolvedUrl = resolved;
            answer.kind = 2;
            answer.internalUrlType = getInternalUrlType(resolved);
        }
        delegate.callOnce(ProcessUrlResult::Success, answer);
    });
}

void ChatsController::requestChatByUrlCommentsCount(const QString&,
                                                    ChatByUrlCommentsCountResultDelegate delegate) {
    delegate.callOnce(ChatByUrlCommentsCountResult::Success, 10);
}

// The model's answers carry the request number its request returned; its answers come later,
// from the transfer layer, so the number is known before any answer.
void ChatsController::armIVAnswer(
    quint64 number, std::function<void(IVForMessageResult, const IVUrlInfo&)> answer) {
    if (number == 0) {
        answer(IVForMessageResult::RequestFailed, IVUrlInfo());
        return;
    }
    const quint64 key = ++lastLinkAnswerKey_;
    pendingLinkAnswers_.insert(
        key, connect(
                 messagesModel_.get(), &UserMessagesModelInterface::callbackIVResult, this,
                 [this, key, number, answer](qint64 requestNumber, IVForMessageResult result,
                                             const IVUrlInfo& info) {
                     if (quint64(requestNumber) != number) {
                         return;
                     }
                     const auto pending = pendingLinkAnswers_.find(key);
                     if (pending == pendingLinkAnswers_.end()) {
                         return;
                     }
                     disconnect(pending.value());
                     pendingLinkAnswers_.erase(pending);
                     answer(result, info);
                 },
                 Qt::DirectConnection));
}

void ChatsController::clearLinks() {
    for (const QMetaObject::Connection& connection : qAsConst(pendingLinkAnswers_)) {
        disconnect(connection);
    }
    pendingLinkAnswers_.clear();
}

void ChatsController::requestIVForUrl(const QString& url, IVForUrlResultDelegate delegate) {
    armIVAnswer(messagesModel_->requestUrlIV(url), [url, delegate](IVForMessageResult result,
                                                                   const IVUrlInfo& modelInfo) {
        IVUrlInfo info = modelInfo;
        info.originalUrl = url;
        delegate.callOnce(result == IVForMessageResult::Success ? IVForUrlResult::Success
                                                                : IVForUrlResult::Failed,
                          info);
    });
}

void ChatsController::requestIVForMessage(qint64 messageId, IVForMessageResultDelegate delegate) {
    MessagePreviewInfo preview;
    if (messagesModel_->getMessagePreviewInfo(messageId, preview) !=
        UserMessagesModelInterface::Success) {
        delegate.callOnce(IVForMessageResult::NoPreview, IVUrlInfo());
        return;
    }
    const QString url = preview.url;
    const quint64 number = messagesModel_->requestMessageIV(messageId);
    if (number == 0) {
        delegate.callOnce(IVForMessageResult::NoPreview, IVUrlInfo());
        return;
    }
    armIVAnswer(number, [url, delegate](IVForMessageResult result, const IVUrlInfo& modelInfo) {
        IVUrlInfo info = modelInfo;
        info.originalUrl = url;
        delegate.callOnce(result, info);
    });
}

void ChatsController::requestIVForCommentsChat(qint64 chatId,
                                               IVForCommentsChatResultDelegate delegate) {
    QUrlQuery query;
    switch (readCommentsReferrer(chatId, query)) {
        case 0:
            break;
        case 1:
            delegate.callOnce(IVForCommentsChatResult::NoReferrer, IVUrlInfo());
            return;
        default:
            delegate.callOnce(IVForCommentsChatResult::NotMessageReferrer, IVUrlInfo());
            return;
    }
    const QByteArray url = decodeItem(query, QStringLiteral("url"));
    const QByteArray normalizedUrl = decodeItem(query, QStringLiteral("normalizedUrl"));
    if (url.isEmpty() || normalizedUrl.isEmpty()) {
        delegate.callOnce(IVForCommentsChatResult::NotMessageReferrer, IVUrlInfo());
        return;
    }
    // Read up to the first zero byte, as the link was written.
    const QString originalUrl = QString::fromUtf8(url.constData());
    armIVAnswer(messagesModel_->requestUrlIV(url, normalizedUrl), [originalUrl, delegate](
                                                                      IVForMessageResult result,
                                                                      const IVUrlInfo& modelInfo) {
        IVUrlInfo info = modelInfo;
        info.originalUrl = originalUrl;
        delegate.callOnce(result == IVForMessageResult::Success
                              ? IVForCommentsChatResult::Success
                              : IVForCommentsChatResult::RequestFailed,
                          info);
    });
}

void ChatsController::requestProcessUrlForMessage(qint64 messageId,
                                                  ProcessUrlForMessageResultDelegate delegate) {
    MessagePreviewInfo preview;
    if (messagesModel_->getMessagePreviewInfo(messageId, preview) !=
        UserMessagesModelInterface::Success) {
        delegate.callOnce(ProcessUrlForMessageResult::NoPreview, ProcessUrlInfo());
        return;
    }
    const QString url = preview.url;
    armIVAnswer(messagesModel_->requestUrlIV(url), [url, delegate](IVForMessageResult result,
                                                                   const IVUrlInfo& modelInfo) {
        ProcessUrlInfo info;
        info.url = url;
        // The transfer layer leaves the answer's original URL empty and puts the link it
        // resolved in its URL.
        info.resolvedUrl = modelInfo.originalUrl.isEmpty() ? modelInfo.url : modelInfo.originalUrl;
        info.kind = modelInfo.urlType;
        info.internalUrlType = info.kind == 2 ? getInternalUrlType(info.resolvedUrl) : 0;
        delegate.callOnce(result == IVForMessageResult::Success
                              ? ProcessUrlForMessageResult::Success
                              : ProcessUrlForMessageResult::RequestFailed,
                          info);
    });
}

void ChatsController::requestChatCommentsInfoByUrl(const QString& normalizedUrl,
                                                   ChatCommentsInfoByUrlResultDelegate delegate) {
    const quint64 key = ++lastLinkAnswerKey_;
    auto onAnswer = [this, key, normalizedUrl, delegate](
                        const QString& url, ChatCommentsInfoByUrlResult result, int count,
                        const QList<QPair<QByteArray, QByteArray>>& commentators) {
        if (url != normalizedUrl) {
            return;
        }
        const auto pending = pendingLinkAnswers_.find(key);
        if (pending == pendingLinkAnswers_.end()) {
            return;
        }
        disconnect(pending.value());
        pendingLinkAnswers_.erase(pending);
        QList<qint64> contactIds;
        for (const QPair<QByteArray, QByteArray>& commentator : commentators) {
            qint64 contactId = 0;
            const int added = contactsModel_->addCommentatorContact(commentator.first,
                                                                    commentator.second, contactId);
            // 1: a contact known already holds the hash.
            if (added == 0 || added == 1) {
                contactIds << contactId;
            }
        }
        delegate.callOnce(result, count, contactIds);
    };
    pendingLinkAnswers_.insert(
        key, connect(chatsModel_.get(), &ChatsModelInterface::callbackChatCommentsInfoByUrl, this,
                     onAnswer, Qt::DirectConnection));
    chatsModel_->requestChatCommentsInfoByUrl(normalizedUrl);
}

}  // namespace CoreApi
