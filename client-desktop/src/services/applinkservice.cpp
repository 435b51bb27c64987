#include "services/applinkservice.h"

#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMetaEnum>
#include <QRegularExpression>

#include "client.h"
#include "core/utils/postcall.h"
#include "entries/imessagerepository.h"
#include "platform/appinfo.h"
#include "registry.h"
#include "repositories/chatrepository.h"
#include "repositories/mapper.h"
#include "utils/apputils.h"
#include "utils/textutils.h"

// With the threshold at warning, the debug lines below are silent unless a logging rule turns them
// on.
Q_LOGGING_CATEGORY(lcLinkService, "app.linkService", QtWarningMsg)

namespace {

// Kinds of ProcessUrlInfo.
constexpr int kUnclassifiedLink = 0;
constexpr int kExternalLink = 1;
constexpr int kInternalLink = 2;
// The internal type of a chat join link.
constexpr int kChatJoinUrl = 1;
// The dispatch result of an account-authorisation URL.
constexpr int kAccountAuthorizationUrl = 2;

// What the desktop's handler is given from links: nothing that could run or reach a share.
bool isWebScheme(const QString& scheme) {
    static const QStringList schemes{QStringLiteral("http"), QStringLiteral("https"),
                                     QStringLiteral("mailto"), QStringLiteral("tel")};
    return schemes.contains(scheme);
}

}  // namespace

// Has to stay lower case, because parseAppUrl and openLink compare it with QUrl::scheme(), which
// is lower case whatever was typed.
const QString AppLinkService::AppScheme = QStringLiteral("app");

AppLinkService::AppLinkService(QObject* parent) : IClientService(parent) {
    setObjectName(QStringLiteral("AppLinkService"));
    // QML handlers bind to one overload only: the short form reaches them as the long one.
    connect(this, qOverload<Int64, Int64>(&AppLinkService::openMultimediaViewer), this,
            [this](Int64 messageId, Int64 chatId) {
                emit openMultimediaViewer(messageId, chatId, QString());
            });
}

AppLinkService::~AppLinkService() = default;

// Reads the enumerator names through the meta-object, which is why AppUrlType needs Q_ENUM. A new
// enumerator gets its link name here with no further table to edit, and renaming one changes the
// links it makes and accepts.
AppLinkService::LinkMap AppLinkService::prepareHashMap() {
    LinkMap map;
    const QMetaEnum types = QMetaEnum::fromType<AppUrlType>();
    // A word is one capital and the non-capitals after it, so "ResendPhoneCode" gives Resend,
    // Phone, Code and the key "resend-phone-code". A capital directly followed by another capital
    // matches nothing and is dropped, so enumerators must not contain abbreviations in capitals.
    static const QRegularExpression word(QStringLiteral("[A-Z][^A-Z]+"));
    for (int i = 0; i < types.keyCount(); ++i) {
        QStringList words;
        auto it = word.globalMatch(QLatin1String(types.key(i)));
        while (it.hasNext()) {
            words << it.next().captured();
        }
        // Lower case is needed for the lookup as well: QUrl lower-cases the host, and the host is
        // what parseAppUrl looks up.
        map.insert(words.join(QLatin1Char('-')).toLower(), AppUrlType(types.value(i)));
    }
    return map;
}

const AppLinkService::LinkMap& AppLinkService::linkMap() {
    // Built on first use and only read afterwards, so the references handed out stay valid.
    static const LinkMap map = prepareHashMap();
    return map;
}

QString AppLinkService::downloadLink() {
    return AppInfo::downloadUrl();
}

QString AppLinkService::policyLink() {
    return makeLink(AppUrlType::ShowPolicy);
}

QString AppLinkService::supportChatLink() {
    return makeLink(AppUrlType::SupportChat);
}

QString AppLinkService::messageIdQueryName() {
    // openProcessedLink reads the message id from the query item of this name and then strips that
    // same item from the address.
    return QStringLiteral("nvr_msg_id");
}

QString AppLinkService::appStoreLink() {
    return AppInfo::appStoreUrl();
}

QString AppLinkService::googlePlayLink() {
    return AppInfo::googlePlayUrl();
}

QString AppLinkService::supportEmail() {
    return AppInfo::supportEmail();
}

QString AppLinkService::aboutContainerLink() {
    return makeLink(AppUrlType::AboutContainer);
}

QString AppLinkService::resendCaptchaLink() {
    return makeLink(AppUrlType::ResendCaptcha);
}

QString AppLinkService::resendEmailCodeLink() {
    return makeLink(AppUrlType::ResendEmail);
}

QString AppLinkService::resendPhoneCodeLink() {
    return makeLink(AppUrlType::ResendPhoneCode);
}

QString AppLinkService::makeLink(AppUrlType type) {
    // A reverse lookup by value: it works because each kind has one name in the table.
    return AppScheme + QLatin1String("://") + linkMap().key(type);
}

AppLinkService::AppUrlType AppLinkService::parseAppUrl(const QUrl& url, qint64* id) {
    if (url.scheme() != AppScheme) {
        return AppUrlType::Invalid;
    }
    const AppUrlType type = linkMap().value(url.host(QUrl::FullyDecoded), AppUrlType::Invalid);
    if (type == AppUrlType::Invalid) {
        qCDebug(lcLinkService) << "parseAppUrl(): Unknown path:" << url;
        return AppUrlType::Invalid;
    }
    // *id is written for a contact link alone, so the caller has to set its own starting value.
    // mid(1) drops the leading slash, turning "/15" into "15".
    if (type == AppUrlType::ContactDetails && id) {
        *id = Int64::fromString(url.path(QUrl::FullyDecoded).mid(1));
    }
    return type;
}

QString AppLinkService::makeContactLink(qint64 contactId, const QString& text) {
    return TextUtils::makeHtmlReference(makeContactUrl(contactId), text);
}

QString AppLinkService::makeChatUrl(Int64 chatId) {
    static const QString pattern = makeLink(AppUrlType::Chat) + QLatin1String("/%1");
    return pattern.arg(chatId.value());
}

QString AppLinkService::makeMessageUrl(Int64 chatId, Int64 messageId) {
    static const QString pattern = makeLink(AppUrlType::Message) + QLatin1String("/%1/%2");
    return pattern.arg(chatId.toString(), messageId.toString());
}

QString AppLinkService::makeContactUrl(Int64 contactId) {
    return makeLink(AppUrlType::ContactDetails) + QLatin1Char('/') + contactId.toString();
}

QStringList AppLinkService::idParts(const QUrl& url) {
    // For "/42/7" this gives "42" and "7". Empty parts are kept, so the list has at least one
    // element even for an empty path, and chatIdFromUrl may call first() without a check.
    return url.path(QUrl::FullyDecoded).mid(1).split(QLatin1Char('/'), Qt::KeepEmptyParts);
}

Int64 AppLinkService::chatIdFromUrl(const QUrl& url) {
    const QString host = url.host(QUrl::FullyDecoded);
    // Chat and message links both start their path with the chat id, so one reading serves the two
    // kinds. Other kinds, such as a contact link, also carry an id there, which must not be taken
    // for a chat's.
    if (host != linkMap().key(AppUrlType::Chat) && host != linkMap().key(AppUrlType::Message)) {
        return Int64();
    }
    return Int64::fromString(idParts(url).first());
}

Int64 AppLinkService::messageIdFromUrl(const QUrl& url) {
    if (url.host(QUrl::FullyDecoded) != linkMap().key(AppUrlType::Message)) {
        return Int64();
    }
    const QStringList parts = idParts(url);
    if (parts.size() != 2) {
        qCWarning(lcLinkService) << "messageIdFromUrl(): Invalid URL:" << url;
        return Int64();
    }
    return Int64::fromString(parts.at(1));
}

void AppLinkService::openLink(const QString& url) {
    openLink(url, LinkOrigin::Interface);
}

void AppLinkService::openLink(const QString& text, LinkOrigin origin) {
    QUrl url(text, QUrl::TolerantMode);
    if (url.scheme().isEmpty()) {
        url = QUrl::fromLocalFile(text);
    }
    if (url.scheme() == AppScheme) {
        openAppUrl(url);
    } else if (url.scheme() == AppInfo::internalScheme()) {
        openInternalUrl(url);
    } else if (url.isLocalFile()) {
        if (origin != LinkOrigin::OutsideTheApplication) {
            // A link in a message must not put a local file in front of the share dialog.
            qCWarning(lcLinkService) << "AppLinkService::openLink: a local file from the "
                                        "interface is not opened";
            return;
        }
        addPendingFileUrl(url);
    } else {
        processUrl(url);
    }
}

// Chat and message links go through a check before anything is shown, while the other known kinds
// act at once, mostly by a signal.
void AppLinkService::openAppUrl(const QUrl& url) {
    // Starts at 0 because parseAppUrl leaves it alone for kinds other than a contact link.
    qint64 id = 0;
    switch (parseAppUrl(url, &id)) {
        case AppUrlType::Invalid:
            qCWarning(lcLinkService) << "openLink(): Unknown path:" << url;
            break;
        case AppUrlType::AboutContainer:
            emit showInfoAboutContainer();
            break;
        case AppUrlType::Chat:
        case AppUrlType::Message:
            checkChatOrMessageOpenPossibility(url);
            break;
        case AppUrlType::ShowPolicy:
            openExternalUrl(QUrl(AppInfo::privacyPolicyUrl()));
            break;
        case AppUrlType::SupportChat:
            emit openSupportChat();
            break;
        case AppUrlType::ContactDetails:
            emit showContactDetails(Int64(id));
            break;
        case AppUrlType::ResendCaptcha:
            emit resendCaptcha();
            break;
        case AppUrlType::ResendEmail:
            emit resendEmailCode();
            break;
        case AppUrlType::ResendPhoneCode:
            emit resendPhoneCode();
            break;
        // The cases above cover the present enumerators; one added without a case here would do
        // nothing and log nothing.
        default:
            break;
    }
}

void AppLinkService::checkChatOrMessageOpenPossibility(const QUrl& url) {
    const AppUrlType type = parseAppUrl(url);
    if (type != AppUrlType::Chat && type != AppUrlType::Message) {
        emit openLinkFailed(url);
        return;
    }
    const qint64 chatId = chatIdFromUrl(url);
    const qint64 messageId = messageIdFromUrl(url);
    if (chatId == 0 && messageId == 0) {
        emit openLinkFailed(url);
        return;
    }
    if (chatId == 0) {
        checkMessageOpenPossibility(url, messageId);
        return;
    }
    auto* chats = Registry::objectAs<ChatRepository>();
    const QSharedPointer<Chat> chat = chats ? chats->getChatById(chatId) : nullptr;
    if (!chat) {
        emit openLinkFailed(url);
        return;
    }
    // An unknown id gives a chat still to be loaded; its load tells whether the core has it, so
    // that a link to a chat that is gone opens no empty chat to write in.
    const auto decide = [this, url, messageId](const QSharedPointer<Chat>& chat) {
        // Only the unknown-chat error fails the link. A chat whose load ended in another error
        // still goes on to the message check, since the core has not said that it is gone.
        if (chat->isError() && chat->errorText() == Mapper::unknownChatError()) {
            emit openLinkFailed(url);
        } else {
            checkMessageOpenPossibility(url, messageId);
        }
    };
    // A chat that was not there when it was last asked for may have come since.
    if (!chat->isGhost() && !chat->isLoading() && !chat->isError()) {
        decide(chat);
        return;
    }
    // Held by a shared pointer because the handler has to disconnect itself, and its connection is
    // known only after connect() has returned.
    auto connection = QSharedPointer<QMetaObject::Connection>::create();
    *connection = connect(chats, &ChatRepository::chatDataLoaded, this,
                          [chat, connection, decide](qlonglong loadedId) {
                              // The signal is shared by all chats, so loads of other chats are
                              // passed over, as is a report that comes while this chat is still
                              // loading.
                              if (loadedId != chat->getId() || chat->isLoading()) {
                                  return;
                              }
                              // Makes the handler run to a decision once; left connected, it would
                              // raise the link again at each later load of this chat.
                              disconnect(*connection);
                              decide(chat);
                          });
    // Asked for after connecting, so that a load finishing during this very call is not missed.
    chats->loadAgain(chat);
}

// Ends in one of two ways, pendingAppUrl_ set or openLinkFailed emitted; a message that is not at
// hand is requested first, and the outcome then waits for the answer.
void AppLinkService::checkMessageOpenPossibility(const QUrl& url, qint64 messageId) {
    if (messageId == 0) {
        setPendingAppUrl(url);
        return;
    }
    auto* messages = Registry::objectAs<IMessageRepository>();
    if (!messages) {
        emit openLinkFailed(url);
        return;
    }
    if (messages->findMessage(messageId)) {
        setPendingAppUrl(url);
        return;
    }
    messages->requestMessage(
        messageId, Delegate<qint64, const QSharedPointer<MessageEntry>&>(
                       this, [this, url](qint64, const QSharedPointer<MessageEntry>& entry) {
                           // An entry of a type this client cannot show counts as a failure, just
                           // like no entry at all.
                           if (!entry || entry->type() == MessageEntry::Unsupported) {
                               emit openLinkFailed(url);
                           } else {
                               setPendingAppUrl(url);
                           }
                       }));
}

void AppLinkService::setPendingAppUrl(const QUrl& url) {
    pendingAppUrl_ = url;
    // Emitted even when the link equals the pending one, so opening the same link twice is
    // announced twice. A newer link replaces an older one that was not yet acknowledged.
    emit pendingAppUrlChanged();
}

void AppLinkService::acknowledgePendingAppUrl(const QUrl& url) {
    // If another link became pending meanwhile, a late acknowledgement of the old one must not
    // wipe it.
    if (url != pendingAppUrl_) {
        return;
    }
    pendingAppUrl_.clear();
    // A screen acknowledging from its reaction to the change sees the new value once it returned.
    QMetaObject::invokeMethod(
        this, [this] { emit pendingAppUrlChanged(); }, Qt::QueuedConnection);
}

void AppLinkService::processUrl(const QUrl& url) {
    if (auto* chats = Registry::objectAs<ChatRepository>()) {
        // Nothing is opened here; without a repository the link is dropped.
        chats->requestProcessUrl(url.toString());
    }
}

void AppLinkService::openInternalUrl(const QUrl& url) {
    const std::shared_ptr<CoreApi::InternalUrlDispatcherGeneratedInterface> dispatcher =
        Client::self_ ? Client::self_->getUrlDispatcher() : nullptr;
    if (!dispatcher) {
        qCCritical(lcLinkService) << "AppLinkService::openInternalUrl: URL Dispatcher is not "
                                     "available (requested URL ignored)";
        return;
    }
    const CoreApi::DispatchUrlDelegate delegate(
        this, [this](CoreApi::DispatchUrlResult result, const QByteArray& json) {
            onInternalUrlDispatched(result, json);
        });
    const QString text = url.toString();
    // The function keeps the dispatcher alive until it has run.
    postCall(
        dispatcher.get(), [dispatcher, text, delegate]() { dispatcher->dispatchUrl(text, delegate); },
        std::string());
}

void AppLinkService::onInternalUrlDispatched(CoreApi::DispatchUrlResult result,
                                             const QByteArray& json) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // The JSON is checked before the result is looked at, so an unreadable or empty answer is
    // logged whatever the result was.
    if (error.error != QJsonParseError::NoError) {
        qCWarning(lcLinkService) << "AppLinkService::onInternalUrlDispatched: Unable to parse URL "
                                    "dispatch result:"
                                 << error.errorString();
        return;
    }
    const QJsonObject object = document.object();
    if (object.isEmpty()) {
        qCWarning(lcLinkService) << "AppLinkService::onInternalUrlDispatched: Unable to parse URL "
                                    "dispatch result: no result given (the object is empty)";
        return;
    }
    if (int(result) == kAccountAuthorizationUrl) {
        onAuthUrlDispatched(object);
    }
}

void AppLinkService::onAuthUrlDispatched(const QJsonObject&) {
    qCWarning(lcLinkService)
        << "AppLinkService::onAuthUrlDispatched: Unexpected internal AccountAuthorization URL";
}

void AppLinkService::addPendingFileUrl(const QUrl& url) {
    pendingFileUrls_.append(url);
    emit pendingFileUrlsChanged();
}

void AppLinkService::clearPendingFileUrls() {
    pendingFileUrls_.clear();
    emit pendingFileUrlsChanged();
}

// True means the link was handed over, not that something opened: the desktop handler's own answer
// is not looked at.
bool AppLinkService::openWebUrl(const QUrl& url) {
    if (!isWebScheme(url.scheme())) {
        return false;
    }
    QDesktopServices::openUrl(url);
    return true;
}

void AppLinkService::openExternalUrl(const QUrl& url) {
    // Local files are let through before the scheme check, as "file" is not among the schemes
    // openWebUrl accepts.
    if (url.isLocalFile()) {
        QDesktopServices::openUrl(url);
    } else if (!openWebUrl(url)) {
        qCWarning(lcLinkService) << "AppLinkService::openExternalUrl: a link of the scheme"
                                 << url.scheme() << "is not opened";
    }
}

void AppLinkService::openProcessedLink(CoreApi::ProcessUrlResult result,
                                       const CoreApi::ProcessUrlInfo& info) {
    const bool success = result == CoreApi::ProcessUrlResult::Success;
    if (success && info.kind == kInternalLink) {
        // The message id travels in the address as the user opened it, while the join uses the
        // resolved address; hence the two different fields.
        const qint64 messageId =
            Int64::fromString(AppUtils::getUrlQueryItem(QUrl(info.url), messageIdQueryName()));
        openProcessedInternalUrl(info.resolvedUrl, info.internalUrlType, messageId);
        return;
    }
    // A successful answer of a kind other than the three known ones is ignored. When the call
    // failed, the kind is not considered here and the link goes on to the browser path.
    if (success && info.kind != kUnclassifiedLink && info.kind != kExternalLink) {
        return;
    }
    const QUrl cleaned = AppUtils::removeUrlQueryItem(QUrl(info.url), messageIdQueryName());
    // Keeps an internal link the core could not classify from being passed to the browser. A link
    // classified as external skips this test but still has to pass openWebUrl's scheme check.
    if ((!success || info.kind == kUnclassifiedLink) &&
        cleaned.toString().startsWith(AppInfo::internalScheme())) {
        qCDebug(lcLinkService) << "Trying to open internal link in external browser!";
        return;
    }
    // openWebUrl and not openExternalUrl, because the latter would also open a local file address.
    if (!openWebUrl(cleaned)) {
        qCWarning(lcLinkService) << "AppLinkService::openProcessedLink: a link of the scheme"
                                 << cleaned.scheme() << "is not opened";
    }
}

void AppLinkService::openProcessedInternalUrl(const QString& url, int internalType,
                                              qint64 messageId) {
    // Other internal types are dropped without a log line.
    if (internalType != kChatJoinUrl) {
        return;
    }
    if (auto* chats = Registry::objectAs<ChatRepository>()) {
        chats->requestChatJoin(url, messageId);
    }
}
