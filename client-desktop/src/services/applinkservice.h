#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>

#include "core/controllers/internalurldispatchergeneratedinterface.h"
#include "core/models/types/linkresults.h"
#include "int64.h"
#include "services/iclientservice.h"

class QJsonObject;

// Where a link becomes an action: makes and reads the application's own "app" links, acts on
// them, hands internal links to the core's URL dispatcher, keeps the local files handed to the
// application for sharing, and opens the rest with the desktop's handler. GUI thread only.
class AppLinkService : public IClientService {
    Q_OBJECT
    Q_PROPERTY(QString downloadLink READ downloadLink CONSTANT)
    Q_PROPERTY(QString policyLink READ policyLink CONSTANT)
    Q_PROPERTY(QString supportChatLink READ supportChatLink CONSTANT)
    Q_PROPERTY(QString messageIdQueryName READ messageIdQueryName CONSTANT)
    Q_PROPERTY(QString appStoreLink READ appStoreLink CONSTANT)
    Q_PROPERTY(QString googlePlayLink READ googlePlayLink CONSTANT)
    Q_PROPERTY(QString supportEmail READ supportEmail CONSTANT)
    Q_PROPERTY(QList<QUrl> pendingFileUrls READ pendingFileUrls NOTIFY pendingFileUrlsChanged)
    Q_PROPERTY(QUrl pendingAppUrl READ pendingAppUrl NOTIFY pendingAppUrlChanged)
public:
    // The path names of the links are the names below, words joined by "-" in lower case.
    enum class AppUrlType {
        Invalid = 0,
        AboutContainer = 1,
        Chat = 2,
        Message = 3,
        ShowPolicy = 4,
        SupportChat = 5,
        ContactDetails = 6,
        ResendCaptcha = 7,
        ResendEmail = 8,
        ResendPhoneCode = 9,
    };
    Q_ENUM(AppUrlType)

    // Who handed a link over. Only the application's own start-up (command line, a second
    // instance) may stage local files; a link clicked in the interface never does.
    enum class LinkOrigin {
        Interface,
        OutsideTheApplication,
    };

    using LinkMap = QHash<QString, AppUrlType>;

    static const QString AppScheme;

    explicit AppLinkService(QObject* parent = nullptr);
    ~AppLinkService() override;

    static QString downloadLink();
    static QString policyLink();
    static QString supportChatLink();
    static QString messageIdQueryName();
    static QString appStoreLink();
    static QString googlePlayLink();
    static QString supportEmail();
    QList<QUrl> pendingFileUrls() const { return pendingFileUrls_; }
    // The chat or message link the screens are to show; empty when none is pending.
    QUrl pendingAppUrl() const { return pendingAppUrl_; }

    static QString aboutContainerLink();
    static QString resendCaptchaLink();
    static QString resendEmailCodeLink();
    static QString resendPhoneCodeLink();

    // "app://" and the path name of the kind; nothing after "://" for a kind of no name.
    static QString makeLink(AppUrlType type);
    // Invalid for another scheme or an unknown path name; for a contact link the id is written
    // to *id when id is given.
    static AppUrlType parseAppUrl(const QUrl& url, qint64* id = nullptr);
    // An anchor to the contact's link; the text is escaped here, so it is passed as it is.
    static QString makeContactLink(qint64 contactId, const QString& text);

    Q_INVOKABLE static QString makeChatUrl(Int64 chatId);
    Q_INVOKABLE static QString makeMessageUrl(Int64 chatId, Int64 messageId);
    Q_INVOKABLE static QString makeContactUrl(Int64 contactId);
    // 0 when the link names none.
    Q_INVOKABLE static Int64 chatIdFromUrl(const QUrl& url);
    Q_INVOKABLE static Int64 messageIdFromUrl(const QUrl& url);

    // A link activated in the interface: local files are refused.
    Q_INVOKABLE void openLink(const QString& url);
    void openLink(const QString& url, LinkOrigin origin);
    // Opens web, mail and phone links and local files with the desktop's handler; any other
    // scheme is refused.
    Q_INVOKABLE void openExternalUrl(const QUrl& url);
    Q_INVOKABLE void clearPendingFileUrls();
    // Clears the pending link when it is url; the change is announced after the call returned.
    Q_INVOKABLE void acknowledgePendingAppUrl(const QUrl& url);

    // The core's classification of a link the user opened: a chat join link is joined; any other
    // goes to the browser without the message id item, and only when it is a web, mail or phone
    // link.
    void openProcessedLink(CoreApi::ProcessUrlResult result, const CoreApi::ProcessUrlInfo& info);

signals:
    void openSupportChat();
    void pendingFileUrlsChanged();
    void pendingAppUrlChanged();
    void openChat(Int64 chatId);
    void openChatWithContact(Int64 contactId);
    void resetMainView();
    void openInstantView(QString viewUrl, QString originalUrl);
    void showContactDetails(Int64 contactId);
    void showInfoAboutContainer();
    void resendCaptcha();
    void resendEmailCode();
    void resendPhoneCode();
    void openMultimediaViewer(Int64 messageId, Int64 chatId);
    // Declared last: a QML handler binds to the last overload of a name.
    void openMultimediaViewer(Int64 messageId, Int64 chatId, QString fileName);
    void openDevicesDialog();
    void openLinkFailed(QUrl url);
    // A join link the core could not follow; unanswered when the service gave no answer in time.
    void joinLinkFailed(bool unanswered);

private:
    static LinkMap prepareHashMap();
    static const LinkMap& linkMap();
    // The host and the path's parts of an "app" link.
    static QStringList idParts(const QUrl& url);

    void openAppUrl(const QUrl& url);
    // A chat or message link is pending once its chat resolves and its message can be read.
    void checkChatOrMessageOpenPossibility(const QUrl& url);
    // The rest of that check once the link's chat is known to exist (or none is named).
    void checkMessageOpenPossibility(const QUrl& url, qint64 messageId);
    void openInternalUrl(const QUrl& url);
    // Asks the core to classify a link; the answer comes back through openProcessedLink.
    void processUrl(const QUrl& url);
    void setPendingAppUrl(const QUrl& url);
    void openProcessedInternalUrl(const QString& url, int internalType, qint64 messageId);
    void addPendingFileUrl(const QUrl& url);
    // Hands a web, mail or phone link to the desktop's handler; false for any other scheme.
    bool openWebUrl(const QUrl& url);
    void onInternalUrlDispatched(CoreApi::DispatchUrlResult result, const QByteArray& json);
    void onAuthUrlDispatched(const QJsonObject& object);

    QList<QUrl> pendingFileUrls_;
    QUrl pendingAppUrl_;
};
