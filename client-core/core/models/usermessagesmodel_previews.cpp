// Link previews signed by the server, their full images, and the two link services answered to
// the user interface: instant view and the chat behind a link (mini bubble).

#include <QLoggingCategory>
#include <QRegularExpression>

#include "core/api/messages/types/messagepreviewinfo.h"
#include "core/storages/localmessagesstorageinterface.h"
#include "core/utils/opensslhandles.h"
#include "core/utils/x509utils.h"
#include "usermessagesmodel.h"

namespace {

using CoreApi::ApiV2::MessageSendReceiverApiInterface;

// The text is lower-cased before either pattern is applied.
const QRegularExpression& urlPattern() {
    static const QRegularExpression pattern(QStringLiteral(
        "((?:http|https)://)((?:[^: \\t]+:)?[^ \\t@]+@)?[[:alnum:]]{1}[[:word:]\\-.]{0,}"
        "[[:alnum:]]{1,}(:[[:digit:]]{1,5})?(/[[:word:]\\-./&?=()#%+:\\{\\}]{0,}"
        "[[:word:]#/\\{\\}]{1,})?"));
    return pattern;
}

const QRegularExpression& loneUrlPattern() {
    static const QRegularExpression pattern(QStringLiteral(
        "^(((?:http|https)://)((?:[^: \\t]+:)?[^ \\t@]+@)?[[:alnum:]]{1}[[:word:]\\-.]{0,}"
        "[[:alnum:]]{1,}(:[[:digit:]]{1,5})?(/[[:word:]\\-./&?=()#%+:\\{\\}]{0,}"
        "[[:word:]#/\\{\\}]{0,})?)$"));
    return pattern;
}

}  // namespace

void UserMessagesModel::connectPreviews() {
    qRegisterMetaType<CoreApi::IVForMessageResult>();
    qRegisterMetaType<CoreApi::MessageMiniBubbleInfoResult>();
    qRegisterMetaType<CoreApi::IVUrlInfo>();
    using Api = MessageSendReceiverApiInterface;
    connections_ << connect(api_.get(), &Api::callbackPreviewForUrlResult, this,
                            &UserMessagesModel::onPreviewForUrlResult);
    connections_ << connect(api_.get(), &Api::callbackIVResult, this,
                            &UserMessagesModel::onIVResult);
    connections_ << connect(api_.get(), &Api::callbackMiniBubbleInfoResult, this,
                            &UserMessagesModel::onMiniBubbleInfoResult);
    connections_ << connect(api_.get(), &Api::callbackContentCertReceived, this,
                            &UserMessagesModel::onContentCertReceived);
}

void UserMessagesModel::clearPreviews() {
    miniBubbleRequests_.clear();
}

QString UserMessagesModel::getFirstUrl(const QString& text) {
    const QRegularExpressionMatch match = urlPattern().match(text.toLower());
    return match.hasMatch() ? match.captured(0) : QString();
}

bool UserMessagesModel::isOnlyUrl(const QString& text) {
    return loneUrlPattern().match(text.toLower()).hasMatch();
}

bool UserMessagesModel::isPreviewShown(const _Message& message) {
    if (!message.previewInfo || !message.previewInfo->valid) {
        return false;
    }
    // The card opens the preview's link, so that link must be one the text shows as a whole:
    // "https://bank.example" is not the link of "https://bank.example.evil.example/".
    const QString& url = message.previewInfo->url;
    const QString& text = message.text;
    if (url.isEmpty()) {
        return false;
    }
    for (int at = text.indexOf(url, 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(url, at + 1, Qt::CaseInsensitive)) {
        const int end = at + url.size();
        if ((at == 0 || text.at(at - 1).isSpace()) &&
            (end == text.size() || text.at(end).isSpace())) {
            return true;
        }
    }
    return false;
}

// ---- Signed previews --------------------------------------------------------------------------

bool UserMessagesModel::verifySign(const QByteArray& data, const QByteArray& signature) {
    if (data.isEmpty() || signature.isEmpty() || !contentCertificate_) {
        return false;
    }
    EVP_PKEY* key = X509_get0_pubkey(contentCertificate_.get());
    nuvaro::ossl::MdCtx context(EVP_MD_CTX_new());
    if (!key || !context ||
        EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key) != 1) {
        qCCritical(lcUserMessagesModel()).noquote() << objectName() << "verifySign"
                                                    << "Message digest context init failed!";
        return false;
    }
    if (EVP_DigestVerifyUpdate(context.get(), data.constData(), size_t(data.size())) != 1) {
        qCCritical(lcUserMessagesModel()).noquote() << objectName() << "verifySign"
                                                    << "Message digest update failed!";
        return false;
    }
    if (EVP_DigestVerifyFinal(context.get(),
                              reinterpret_cast<const unsigned char*>(signature.constData()),
                              size_t(signature.size())) != 1) {
        qCDebug(lcUserMessagesModel()).noquote() << objectName() << "verifySign"
                                                 << "Signature verification failed!";
        return false;
    }
    return true;
}

bool UserMessagesModel::processPreview(const MessagePtr& message, const QByteArray& data) {
    if (!message || !storage_) {
        return false;
    }
    CoreApi::SignedPreviewData preview;
    if (!CoreApi::readSignedPreviewData(data, preview)) {
        qCWarning(lcUserMessagesModel()).noquote()
            << objectName() << "processPreview"
            << "Preview data unreadable for message" << message->id;
        return false;
    }
    // The edit that added the card is read again where the message has it already: at the
    // sender's next start among its notices, or after a page that brought the message with it.
    // A message holds one card, so the same one is kept, not stored twice.
    if (message->previewInfo && !preview.signature.isEmpty() &&
        message->previewInfo->sign == preview.signature &&
        message->previewInfo->url == preview.info.url) {
        return true;
    }
    auto info = std::make_shared<CoreApi::MessagePreviewInfo>(preview.info);
    info->valid = verifySign(preview.signedPart, preview.signature);
    if (!info->valid) {
        qCWarning(lcUserMessagesModel()).noquote()
            << objectName() << "processPreview"
            << "Preview verification failed for message" << message->id;
    }
    info->sign = preview.signature;
    if (!storage_->addMessagePreview(message->id, *info)) {
        return false;
    }
    message->previewInfo = info;
    return true;
}

void UserMessagesModel::onContentCertReceived(const QByteArray& cert) {
    if (!cert.startsWith("-----BEGIN CERTIFICATE-----")) {
        return;
    }
    // A header that is not followed by a readable certificate keeps the one held.
    if (std::shared_ptr<X509> parsed = makeSharedX509(cert)) {
        contentCertificate_ = std::move(parsed);
    }
}

void UserMessagesModel::onPreviewForUrlResult(
    qulonglong opaqueData, MessageSendReceiverApiInterface::PreviewForUrlResult result,
    const QByteArray& previewData) {
    if (result != MessageSendReceiverApiInterface::PreviewSuccess) {
        return;
    }
    const MessagePtr message = getMessageById(qint64(opaqueData));
    if (message && processPreview(message, previewData)) {
        emit callbackMessageChanged(message->chatId, message->id);
    }
}

UserMessagesModelInterface::MessagesResult UserMessagesModel::setMessagePreviewImage(
    qint64 messageId, QByteArray image) {
    const MessagePtr message = getMessageById(messageId);
    if (!message) {
        return MessageNotFound;
    }
    if (!message->previewInfo) {
        return WrongMessageKind;
    }
    message->previewImage = std::make_shared<QByteArray>(image);
    storage_->updateMessagePreviewImage(messageId, image);
    return Success;
}

// ---- Instant view -----------------------------------------------------------------------------

quint64 UserMessagesModel::requestUrlIV(QString url) {
    return requestUrlIV(url.toUtf8(), QByteArray());
}

quint64 UserMessagesModel::requestUrlIV(QByteArray url, QByteArray normalizedUrl) {
    const quint64 number = api_->getUniqueOpaque();
    ivRequests_.insert(number);
    api_->requestIV(number, url, normalizedUrl);
    return number;
}

quint64 UserMessagesModel::requestMessageIV(qint64 messageId) {
    const MessagePtr message = getMessageById(messageId);
    if (!message || !isPreviewShown(*message)) {
        emit callbackIVResult(messageId, CoreApi::IVForMessageResult::NoPreview,
                              CoreApi::IVUrlInfo());
        return 0;
    }
    return requestUrlIV(message->previewInfo->url.toUtf8(),
                        message->previewInfo->normalizedUrl.toUtf8());
}

void UserMessagesModel::onIVResult(qulonglong opaqueData,
                                   MessageSendReceiverApiInterface::IVResult result,
                                   const CoreApi::IVUrlInfo& info) {
    if (!ivRequests_.remove(opaqueData)) {
        return;
    }
    if (result == MessageSendReceiverApiInterface::IVSuccess) {
        emit callbackIVResult(qint64(opaqueData), CoreApi::IVForMessageResult::Success, info);
    } else {
        emit callbackIVResult(qint64(opaqueData), CoreApi::IVForMessageResult::RequestFailed,
                              CoreApi::IVUrlInfo());
    }
}

// ---- Mini bubbles -----------------------------------------------------------------------------

void UserMessagesModel::requestMessageMiniBubbleInfo(qint64 messageId,
                                                     MiniBubbleDelegate delegate) {
    const MessagePtr message = getMessageById(messageId);
    if (message && !message->text.isEmpty()) {
        const quint64 number = api_->requestMiniBubbleInfo(message->text.toUtf8());
        if (number != 0) {
            miniBubbleRequests_.insert(number, delegate);
            return;
        }
    }
    delegate.callOnce(CoreApi::MessageMiniBubbleInfoResult::NoRequest, QString(), QString(),
                      QByteArray());
}

void UserMessagesModel::onMiniBubbleInfoResult(
    qulonglong opaqueData, MessageSendReceiverApiInterface::MiniBubbleResult result,
    const QString& joinUrl, const QString& title, const QByteArray& avavtar) {
    const auto pending = miniBubbleRequests_.find(opaqueData);
    if (pending == miniBubbleRequests_.end()) {
        return;
    }
    const MiniBubbleDelegate delegate = pending.value();
    miniBubbleRequests_.erase(pending);
    if (result == MessageSendReceiverApiInterface::MiniBubbleSuccess) {
        delegate.callOnce(CoreApi::MessageMiniBubbleInfoResult::Success, joinUrl, title, avavtar);
    } else {
        delegate.callOnce(CoreApi::MessageMiniBubbleInfoResult::RequestFailed, QString(), QString(),
                          QByteArray());
    }
}
