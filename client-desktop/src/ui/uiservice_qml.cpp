/*
 * Runs the QML user interface. start() loads the translations, makes the design and the tray
 * presenter, registers the types QML may use, and only then creates the engine and loads the root
 * window. Screens change through one navigation object that QML sees as a context property. New
 * messages go from the repository's signal through the checks in onMessageAdded() to the popups,
 * which run on engines of their own but share the registered types. Input on the root window is
 * noted as the user's activity. stop() takes down the popups first, then the engine, then the
 * design.
 */
#include "ui/uiservice_qml.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLoggingCategory>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickStyle>
#include <QQuickView>
#include <QQuickWindow>
#include <QResource>
#include <QSortFilterProxyModel>
#include <QTranslator>
#include <QUrlQuery>
#include <private/qqmldata_p.h>
#include <private/qqmlmetatype_p.h>
#include <private/qquickitem_p.h>

#include "appaccessmanager.h"
#include "application.h"
#include "asyncimageprovider.h"
#include "applicationsettings.h"
#include "client.h"
#include "clientfeatures.h"
#include "clientproperties.h"
#include "core/apigeneratedinterface.h"
#include "design.h"
#include "entries/callmessageentry.h"
#include "entries/device.h"
#include "entries/imessagerepository.h"
#include "entries/messageentry.h"
#include "entries/voicemessageentry.h"
#include "imageprovider.h"
#include "imageviewerprovider.h"
#include "int64.h"
#include "services/coreservice.h"
#include "services/icontactservice.h"
#include "ui/cursorblinkfilter.h"
#include "ui/notificationsystem.h"
#include "models/abstractcontactlistmodel.h"
#include "models/blockedcontactlistmodel.h"
#include "models/calllistmodel.h"
#include "models/chatadminlistfilterproxymodel.h"
#include "models/chatcontactlistmodel.h"
#include "models/chatlistmodel.h"
#include "models/chatmessagemodel.h"
#include "models/contactandchatlistmodel.h"
#include "models/contactandchatlistproxymodel.h"
#include "models/contactlistmodel.h"
#include "models/devicelistmodel.h"
#include "models/fileinfolistmodel.h"
#include "models/filelistmodel.h"
#include "models/filteredchatlistmodel.h"
#include "models/filteredcontactlistmodel.h"
#include "models/filteredfileinfolistmodel.h"
#include "models/opencontainermodel.h"
#include "models/technicalinfomodel.h"
#include "presenters/callpresenter.h"
#include "presenters/chatpresenter.h"
#include "presenters/contactdetailspresenter.h"
#include "presenters/contactsearchpresenter.h"
#include "presenters/containerpresenter.h"
#include "presenters/devicepresenter.h"
#include "presenters/exportfilepresenter.h"
#include "presenters/importaccountdatapresenter.h"
#include "presenters/importfilepresenter.h"
#include "presenters/messagessearchpresenter.h"
#include "presenters/multimediapresenter.h"
#include "presenters/newchatpresenter.h"
#include "presenters/notificationpresenter.h"
#include "presenters/profilepresenter.h"
#include "presenters/traypresenter.h"
#include "registry.h"
#include "repositories/chat.h"
#include "repositories/chatrepository.h"
#include "services/applinkservice.h"
#include "services/ichatservice.h"
#include "services/registrationservice.h"
#include "services/statisticservice.h"
#include "utils/apputils.h"
#include "utils/audiowave.h"
#include "utils/clipboard.h"
#include "utils/cssutils.h"
#include "utils/cursorshapesetter.h"
#include "utils/donutprogressbar.h"
#include "utils/filedialogcompletions.h"
#include "utils/folderchooser.h"
#include "utils/formatutils.h"
#include "utils/imageutils.h"
#include "utils/inputvalidator.h"
#include "utils/ioutils.h"
#include "utils/plaintextlabels.h"
#include "utils/qmltextdocumentextension.h"
#include "utils/sharehelper.h"
#include "utils/textarealimiter.h"
#include "utils/textmetrics.h"
#include "utils/updateschecker.h"

Q_LOGGING_CATEGORY(lcUiService, "app.uiService")

namespace {

// The import names under which QML files reach the types registered below, at version 1.0.
const char* const kProject = "com.desktop.project";
const char* const kProjectModels = "com.desktop.project.models";
const char* const kModels = "com.desktop.models";
// An image URL finds its provider by its host, so these must match names that initEngine() adds
// providers under; otherwise the image does not load.
const QString kAsyncProvider = QStringLiteral("nuvaro");
const QString kSyncProvider = QStringLiteral("provider");
// For an alert that names no display time.
constexpr int kDefaultAlertMs = 5000;

// A fresh object for each engine that asks, with no parent: the engine owns it.
template <typename T>
void registerPerEngine(const char* name) {
    qmlRegisterSingletonType<T>(kProject, 1, 0, name,
                                [](QQmlEngine*, QJSEngine*) -> QObject* { return new T(); });
}

// An object the application owns; the engine must never delete it. The main engine and each
// popup's engine share it, and an engine gives a singleton a context of its own, refusing with
// "Object already has a QQmlContext" while another engine's is set: that one is let go first.
// None of these objects reads its context.
template <typename T>
void registerInstance(const char* name, T* instance) {
    qmlRegisterSingletonType<T>(
        kProject, 1, 0, name, [instance](QQmlEngine* engine, QJSEngine*) -> QObject* {
            // A null instance still gets its name registered, but the callback then yields no
            // object.
            if (instance) {
                QQmlEngine::setObjectOwnership(instance, QQmlEngine::CppOwnership);
                QQmlContext* held = QQmlEngine::contextForObject(instance);
                // Deleted only when it belongs to another engine and is that engine's direct
                // child, so neither this engine's own context nor one with a different owner is
                // touched.
                if (held && held->engine() != engine && held->parent() == held->engine()) {
                    delete held;
                }
            }
            return instance;
        });
}

// A QML string assigned to an Int64 property: parsed as text, never through a double.
QVariant int64FromQmlString(const QString& text) {
    // A double holds every integer only up to 9007199254740992 (2^53): the id 9007199254740993
    // would come out as 9007199254740992 and name something else.
    return QVariant::fromValue(Int64::fromString(text));
}

// Registers the fonts of a resource folder. A font stored uncompressed is handed over where the
// resource lies, so only the pages FreeType reads become resident; given a resource path, Qt
// copies the whole file to the heap and again for each face it opens.
void addApplicationFonts(const QString& folder) {
    const QDir fonts(folder);
    for (const QString& pattern : {QStringLiteral("*.ttf"), QStringLiteral("*.otf")}) {
        for (const QFileInfo& file : fonts.entryInfoList({pattern}, QDir::Files, QDir::NoSort)) {
            const QResource resource(file.absoluteFilePath());
            if (resource.isValid() && resource.data() &&
                resource.compressionAlgorithm() == QResource::NoCompression) {
                // fromRawData() copies nothing: the byte array only points at the resource, whose
                // memory has to stay registered for as long as the font is in use.
                QFontDatabase::addApplicationFontFromData(QByteArray::fromRawData(
                    reinterpret_cast<const char*>(resource.data()), int(resource.size())));
            } else {
                // The bytes of a compressed font are no font until unpacked, so Qt is given the
                // path and unpacks it itself.
                QFontDatabase::addApplicationFont(file.absoluteFilePath());
            }
        }
    }
}

}  // namespace

// An engine calls this when it needs a network manager, and Qt may do so from a thread other than
// the GUI one. The design is set in start() and cleared in stop(), so the message below marks a
// request outside that span; the manager is made all the same, with a null design.
QNetworkAccessManager* UiService_QML::NamFactory::create(QObject* parent) {
    if (!design_) {
        qCCritical(lcUiService) << Q_FUNC_INFO << "Design not available at the time of QNAM request";
    }
    return new AppAccessManager(design_, parent);
}

// The factory exists from construction on, before there is a design, so that start() can hand out
// its address first and give it the design afterwards.
UiService_QML::UiService_QML(QObject* parent)
    : UiServiceInterface(parent), namFactory_(std::make_unique<NamFactory>()) {}

// The engine goes before the factory it uses.
UiService_QML::~UiService_QML() {
    // Being a child of this object, the engine would otherwise be deleted by the QObject base,
    // after the members and so after the factory. Once stop() has run the pointer is null and
    // nothing happens here.
    delete engine_;
}

void UiService_QML::start() {
    // Owned by the pointer although it also has a parent. Members are released before QObject
    // deletes its children, and a deleted child leaves its parent's list, so it is not deleted
    // twice.
    notificationSystem_ = std::make_shared<NotificationSystem>(this);
    notificationSystem_->setNetworkAccessManagerFactory(namFactory_.get());
    // Zero differs from any present time, so the first action of the user is reported.
    lastUserAction_ = 0;
    // Translators come before the QML, since a qsTr() binding that has run already does not run
    // again when a translator is installed later.
    initLocale();
    design_ = new Design(this);
    namFactory_->setDesign(design_);
    trayPresenter_ = new TrayPresenter(this);
    connect(trayPresenter_, &TrayPresenter::quitRequested, qApp, &QCoreApplication::quit);
    Client* client = Client::self_;
    ApplicationSettings* settings = client ? client->applicationSettings() : nullptr;
    if (settings) {
        // The saved theme goes in before the connections are made, so this call does not send it
        // back to the settings.
        design_->setTheme(settings->theme());
        // Bound both ways: a theme changed in the interface reaches the settings, and one changed
        // in the settings reaches the interface.
        connect(design_, &Design::themeChanged, settings, &ApplicationSettings::setTheme);
        connect(settings, &ApplicationSettings::themeChanged, design_, &Design::setTheme);
        design_->setTheme(settings->theme());
    }
    // Qt Quick Controls takes its style when its QML is first loaded, so a later call would have
    // no effect.
    QQuickStyle::setStyle(QStringLiteral(":/qml/imports/com/desktop/controls"));
    // The fonts are registered first so that the family name on the next line can resolve to one
    // of them.
    addApplicationFonts(QStringLiteral(":/qml/imports/com/desktop/target/fonts/"));
    QGuiApplication::setFont(QFont(QStringLiteral("Lato")));
    // Types have to be known before an engine loads QML that imports them. What the client lacks
    // is passed as null.
    initTypes(design_, client ? client->features() : nullptr,
              client ? client->properties() : nullptr, settings, trayPresenter_);
    engine_ = new QQmlApplicationEngine(this);
    connect(engine_, &QQmlEngine::quit, qApp, &QCoreApplication::quit);
    initEngine(engine_);
    // Through the core when there is one: set alone, the rule would replace the core's area
    // switches and turn every core category on.
    const QString rule = QStringLiteral("qt.qml.connections.warning=false");
    if (client && client->core()) {
        client->core()->setAdditionalFilterRules(rule);
    } else {
        QLoggingCategory::setFilterRules(rule);
    }
    makeConnection();
    // Late in the order, since loading the root QML may at once use the singletons, the image
    // providers and the context properties set up above.
    createApplicationWindow();
    createGlobalMenu();
}

namespace {

// Marks the object, its children and their anchors as going, as destroy() marks an object, so
// that their bindings run no more: deleting a window takes each item from its parent before it
// deletes it, and a binding to the lost parent ("anchors.left: parent.left") would still run and
// fail. Anchors are no child of their item, and hold bindings of their own.
void markGoing(QObject* object) {
    QQmlData::markAsDeleted(object);
    // The search goes through the whole tree below the object. The object itself is not part of
    // the result and is added in the loop, for the sake of its own anchors.
    const QList<QObject*> all = object->findChildren<QObject*>();
    for (QObject* each : all + QList<QObject*>{object}) {
        if (auto* item = qobject_cast<QQuickItem*>(each)) {
            // The field is read directly because the accessor anchors() would create anchors for
            // an item that has none.
            if (QObject* anchors = QQuickItemPrivate::get(item)->_anchors) {
                QQmlData::markAsDeleted(anchors);
            }
        }
    }
}

}  // namespace

// Undoes start() while this object lives on. The order follows who uses whom, and a second call
// finds null pointers and deletes nothing.
void UiService_QML::stop() {
    if (notificationSystem_) {
        // The marking has to come before reset(), which deletes the views and would set off their
        // bindings.
        for (QQuickView* view : notificationSystem_->views()) {
            if (QObject* popup = view->rootObject()) markGoing(popup);
        }
    }
    // With the last reference gone, the system's destructor deletes the popups at once. Their
    // engines use the network factory and the design, so they go before the design is deleted.
    notificationSystem_.reset();
    if (engine_) {
        for (QObject* object : engine_->rootObjects()) markGoing(object);
    }
    // The engine's QML reads the design as a singleton, so the engine is deleted before it.
    delete engine_;
    engine_ = nullptr;
    delete design_;
    design_ = nullptr;
    // The factory outlives this call and must not keep the address of the deleted design.
    namFactory_->setDesign(nullptr);
    // The window was a root object of the engine and went with it.
    window_ = nullptr;
}

// Chooses one locale for formats and texts alike: the system's when the main catalogue loads for
// it, otherwise US English. load() also tries shorter names: for de_AT it looks for
// client-desktop_de_AT and then client-desktop_de, so a catalogue for German is enough to keep
// de_AT.
void UiService_QML::initLocale() {
    QLocale locale = QLocale::system();
    {
        // Serves only as a test and goes at the end of the block; the catalogue is loaded again
        // below, for the locale that was chosen.
        QTranslator probe;
        if (!probe.load(QStringLiteral(":/i18n/client-desktop_") + locale.name())) {
            locale = QLocale(QLocale::English, QLocale::UnitedStates);
        }
    }
    // A default-constructed QLocale follows this from now on, so numbers and dates formatted with
    // it agree with the language of the texts.
    QLocale::setDefault(locale);
    // Qt asks the translator installed last first, so a text found in two of these catalogues is
    // taken from the one later in the list.
    for (const QString& catalogue :
         {QStringLiteral("client-desktop"), QStringLiteral("_base"), QStringLiteral("nuvaro")}) {
        // Qt keeps only a pointer to an installed translator, so it is given to the application
        // object and lives as long as that does. One that is not installed is deleted at once.
        auto* translator = new QTranslator(qApp);
        if (!translator->load(locale, catalogue, QStringLiteral("_"), QStringLiteral(":/i18n"))) {
            qCWarning(lcUiService) << "initLocale"
                                   << "Unable to load" << catalogue << "translation!";
            delete translator;
        } else if (translator->isEmpty()) {
            // A catalogue without texts is no fault, hence only a debug message, and installing it
            // would add nothing.
            qCDebug(lcUiService) << "initLocale"
                                 << "Skip empty translation" << translator->filePath();
            delete translator;
        } else if (!QCoreApplication::installTranslator(translator)) {
            qCWarning(lcUiService) << "initLocale"
                                   << "Unable to install" << translator->filePath()
                                   << "translation!";
            delete translator;
        }
    }
    // Qt's own texts, such as those of its standard dialogs, come from Qt's installation. When it
    // has no catalogue for the locale they stay in English.
    auto* qtTranslator = new QTranslator(qApp);
    qtTranslator->load(QStringLiteral("qt_") + locale.name(),
                       QLibraryInfo::location(QLibraryInfo::TranslationsPath));
    QCoreApplication::installTranslator(qtTranslator);
}

// Fills the QML type registry, which belongs to the process and not to one engine: the main engine
// and the popups' engines all find these names. The callbacks keep the addresses of the objects
// passed in, so those must live as long as any engine that may still ask for them.
void UiService_QML::initTypes(Design* design, ClientFeatures* features,
                              ClientProperties* properties, ApplicationSettings* settings,
                              TrayPresenter* trayPresenter) {
    Int64::registerMetaType();
    QQmlMetaType::registerCustomStringConverter(qMetaTypeId<Int64>(), &int64FromQmlString);

    // QML may name an uncreatable type and read its enumerations, but gets this text as an error
    // when it tries to make one.
    qmlRegisterUncreatableType<InputFeedback>(kProject, 1, 0, "InputFeedback",
                                              QStringLiteral("Cannot create InputFeedback in QML"));
    registerPerEngine<AppUtils>("AppUtils");
    registerPerEngine<CssUtils>("CssUtils");
    registerPerEngine<FormatUtils>("FormatUtils");
    registerPerEngine<ImageUtils>("ImageUtils");
    registerPerEngine<IoUtils>("IoUtils");
    // Lets QML hand any model to a proxy's sourceModel.
    qmlRegisterAnonymousType<QAbstractItemModel>(kProject, 1);
    qmlRegisterType<QSortFilterProxyModel>(kProject, 1, 0, "SortFilterProxyModel");
    qmlRegisterType<TextMetrics>(kProject, 1, 0, "TextMetrics");
    qmlRegisterType<FolderChooser>(kProject, 1, 0, "FolderChooser");
    FileDialogCompletions::install();
    qmlRegisterType<Navigation>(kProject, 1, 0, "Navigation");
    qmlRegisterType<CallPresenter>(kProject, 1, 0, "CallPresenter");
    qmlRegisterType<ChatPresenter>(kProject, 1, 0, "ChatPresenter");
    qmlRegisterType<ContainerPresenter>(kProject, 1, 0, "ContainerPresenter");
    qmlRegisterType<ExportFilePresenter>(kProject, 1, 0, "ExportFilePresenter");
    qmlRegisterType<ImportFilePresenter>(kProject, 1, 0, "ImportFilePresenter");
    qmlRegisterType<ImportAccountDataPresenter>(kProject, 1, 0, "ImportAccountDataPresenter");
    qmlRegisterType<MessagesSearchPresenter>(kProject, 1, 0, "MessagesSearchPresenter");
    qmlRegisterType<MultimediaPresenter>(kProject, 1, 0, "MultimediaPresenter");
    qmlRegisterType<NotificationPresenter>(kProject, 1, 0, "NotificationPresenter");
    qmlRegisterType<OpenContainerModel>(kProject, 1, 0, "OpenContainerModel");
    // Each engine gets a clipboard object of its own, which is the engine's child and is deleted
    // with it.
    qmlRegisterSingletonType<Clipboard>(kProject, 1, 0, "Clipboard",
                                        [](QQmlEngine* engine, QJSEngine*) -> QObject* {
                                            return new Clipboard(engine);
                                        });
    qmlRegisterType<AudioWave>(kProject, 1, 0, "AudioWave");
    qmlRegisterType<DonutProgressBar>(kProject, 1, 0, "DonutProgressBar");
    qmlRegisterType<UpdatesChecker>(kProject, 1, 0, "UpdatesChecker");
    qmlRegisterType<CursorShapeSetter>(kProject, 1, 0, "CursorShapeSetter");
    qmlRegisterType<PlainTextLabels>(kProject, 1, 0, "PlainTextLabels");
    qmlRegisterType<TechnicalInfoModel>(kProjectModels, 1, 0, "TechnicalInfoModel");
    qmlRegisterType<ChatMessageModel>(kProjectModels, 1, 0, "ChatMessageModel");
    qmlRegisterType<ChatListModel>(kModels, 1, 0, "ChatListModel");
    qmlRegisterType<ContactAndChatListModel>(kModels, 1, 0, "ContactAndChatListModel");
    qmlRegisterType<ContactAndChatListProxyModel>(kModels, 1, 0, "ContactAndChatListProxyModel");
    qmlRegisterType<BlockedContactListModel>(kProject, 1, 0, "BlockedContactListModel");
    qmlRegisterType<FileInfoListModel>(kModels, 1, 0, "FileInfoListModel");
    qmlRegisterType<FileListModel>(kModels, 1, 0, "FileListModel");
    qmlRegisterType<CallListModel>(kModels, 1, 0, "CallListModel");
    qmlRegisterType<FilteredFileInfoListModel>(kModels, 1, 0, "FilteredFileInfoListModel");
    qmlRegisterType<DeviceListModel>(kModels, 1, 0, "DeviceListModel");
    qmlRegisterType<DevicePresenter>(kProject, 1, 0, "DevicePresenter");
    qmlRegisterType<ContactDetailsPresenter>(kProject, 1, 0, "ContactDetailsPresenter");
    qmlRegisterType<ContactDetailsPresenterList>(kProject, 1, 0, "ContactDetailsPresenterList");
    qmlRegisterType<ContactSearchPresenter>(kProject, 1, 0, "ContactSearchPresenter");
    qmlRegisterType<NewChatPresenter>(kProject, 1, 0, "NewChatPresenter");
    // One per engine, going with it.
    qmlRegisterSingletonType<ProfilePresenter>(
        kProject, 1, 0, "ProfilePresenter",
        [](QQmlEngine* engine, QJSEngine*) -> QObject* { return new ProfilePresenter(engine); });
    qmlRegisterType<ContactListModel>(kModels, 1, 0, "ContactListModel");
    qmlRegisterType<FilteredContactListModel>(kModels, 1, 0, "FilteredContactListModel");
    qmlRegisterType<FilteredChatListModel>(kModels, 1, 0, "FilteredChatListModel");
    qmlRegisterType<ChatAdminListFilterProxyModel>(kModels, 1, 0, "ChatAdminListFilterProxyModel");
    qmlRegisterType<ChatContactListModel>(kProject, 1, 0, "ChatContactListModel");
    // Registered by its meta-object alone: QML reads the enumeration values and cannot make an
    // object of it.
    qmlRegisterUncreatableMetaObject(ContactListModelRoles::staticMetaObject, kProject, 1, 0,
                                     "ContactListModelRoles",
                                     QStringLiteral("Cannot create ContactListModelRoles in QML"));
    qmlRegisterUncreatableType<Navigation>(
        kProject, 1, 0, "Navigation",
        QStringLiteral("The Navigation object is intended to be a single-instance context property"));
    qmlRegisterType<TextAreaLimiter>(kProject, 1, 0, "TextAreaLimiter");
    qmlRegisterType<InputValidator>(kProject, 1, 0, "InputValidator");
    qmlRegisterUncreatableMetaObject(Chat::staticMetaObject, kProject, 1, 0, "Chat",
                                     QStringLiteral("Cannot create Chat in QML"));
    qmlRegisterType<QmlTextDocumentExtension>(kProject, 1, 0, "TextDocumentExtension");
    qmlRegisterType<CursorBlinkFilter>(kProject, 1, 0, "CursorBlinkFilter");
    // Gadgets: QML reads only their enumerations.
    qmlRegisterUncreatableMetaObject(MessageEntry::staticMetaObject, kProject, 1, 0,
                                     "MessageEntry",
                                     QStringLiteral("Cannot create MessageEntry in QML"));
    qmlRegisterUncreatableMetaObject(VoiceMessageEntry::staticMetaObject, kProject, 1, 0,
                                     "VoiceMessageEntry",
                                     QStringLiteral("Cannot create VoiceMessageEntry in QML"));
    qmlRegisterUncreatableMetaObject(CallMessageEntry::staticMetaObject, kProject, 1, 0,
                                     "CallMessageEntry",
                                     QStringLiteral("Cannot create CallMessageEntry in QML"));
    qmlRegisterUncreatableMetaObject(Device::staticMetaObject, kProject, 1, 0, "Device",
                                     QStringLiteral("Cannot create Device in QML"));
    qmlRegisterUncreatableMetaObject(ReplyMarkup::staticMetaObject, kProject, 1, 0,
                                     "ReplyMarkup",
                                     QStringLiteral("Cannot create ReplyMarkup in QML"));
    // Registered under this name so that properties and signals that mention the type as text can
    // resolve it.
    qRegisterMetaType<Design*>("Design*");
    registerInstance("Design", design);
    // Made and started by the first screen that asks.
    qmlRegisterSingletonType<RegistrationService>(
        kProject, 1, 0, "RegistrationService", [](QQmlEngine*, QJSEngine*) -> QObject* {
            // The lookup stands inside the callback because registerInstance() would need the
            // pointer, and so call for the service, already at start.
            RegistrationService* service =
                Client::self_ ? Client::self_->registrationService() : nullptr;
            if (service) {
                QQmlEngine::setObjectOwnership(service, QQmlEngine::CppOwnership);
            }
            return service;
        });
    // Unlike the registration service, these pointers are fetched now, so a client has to exist
    // before start() for QML to get them.
    registerInstance("AppLinkService", Client::self_ ? Client::self_->appLinkService() : nullptr);
    registerInstance("Features", features);
    registerInstance("ClientProperties", properties);
    registerInstance("StatisticService",
                     Client::self_ ? Client::self_->statisticService() : nullptr);
    qRegisterMetaType<TrayPresenter*>("TrayPresenter*");
    registerInstance("TrayPresenter", trayPresenter);
    registerInstance("ApplicationSettings", settings);
    registerInstance("ShareHelper", Client::self_ ? Client::self_->shareHelper() : nullptr);
}

// Equips the main engine and must run before it loads its QML. The popups' engines are set up by
// the notification system, with the network factory, the import path and the asynchronous image
// provider but without the context properties.
void UiService_QML::initEngine(QQmlEngine* engine) {
    engine->setNetworkAccessManagerFactory(namFactory_.get());
    // The engine takes ownership of the image providers and deletes them with itself; the network
    // factory stays with this object.
    engine->addImageProvider(ImageProvider::name(), new ImageProvider());
    engine->addImageProvider(AsyncImageProvider::name(), new AsyncImageProvider());
    engine->addImageProvider(ImageViewerProvider::name(), new ImageViewerProvider());
    // An engine does not own its context properties, so the address of a member can be given. It
    // has to outlive the engine, as a member does here because the destructor deletes the engine
    // first.
    engine->rootContext()->setContextProperty(QStringLiteral("globalNavigation"), &navigation_);
    // The main window shows the alerts of the services.
    engine->rootContext()->setContextProperty(QStringLiteral("uiService"), this);
    engine->addImportPath(QStringLiteral("qrc:/qml/imports"));
}

// The cast relies on initEngine() having added a provider of this class under this name. The
// engine owns the provider, so the pointer is not to be kept past stop().
ImageViewerProvider* UiService_QML::imageViewerProvider() {
    return engine_ ? static_cast<ImageViewerProvider*>(
                         engine_->imageProvider(ImageViewerProvider::name()))
                   : nullptr;
}

// Ties the repositories to the tray, the icon counter and the popups. Without the chat repository
// nothing is connected, not even the message signal, because a popup needs the chat to learn
// whether it is muted.
void UiService_QML::makeConnection() {
    auto* chats = Registry::objectAs<ChatRepository>();
    if (!chats) {
        qCCritical(lcUiService) << "makeConnection"
                                << "Chat repository is not available!";
        return;
    }
    connect(chats, &ChatRepository::totalUnreadMessageCountChanged, this,
            &UiService_QML::onTotalUnreadMessageCountChanged);
    // The popups show the deleted account's chats and messages; a click would open its chat.
    if (const std::shared_ptr<CoreService> core =
            Client::self_ ? Client::self_->coreService() : nullptr) {
        connect(core.get(), &CoreService::containerDeleted, this, [this] {
            // stop() may have dropped the system while this object still listens.
            if (notificationSystem_) notificationSystem_->closeAllNotifications();
        });
    }
    // Without this repository the unread counter still works and only the popups for new messages
    // are missing.
    if (auto* messages = Registry::objectAs<IMessageRepository>()) {
        connect(messages, &IMessageRepository::messageAdded, this, &UiService_QML::onMessageAdded);
    }
}

// Decides whether a new message gets a popup. It drops an unknown or outgoing message, one from
// the user's own account, one that comes in the tray while popups are turned off there, and one of
// an unknown chat. The mute is looked at last, and a mention overrides it. Whether popups are
// enabled and whether the window is active is left to the notification system.
void UiService_QML::onMessageAdded(qlonglong chatId, qlonglong messageId) {
    auto* messages = Registry::objectAs<IMessageRepository>();
    const QSharedPointer<MessageEntry> entry =
        messages ? messages->findMessage(messageId) : QSharedPointer<MessageEntry>();
    if (!entry || entry->direction() != MessageEntry::Incoming) return;
    Client* client = Client::self_;
    // The user's own account (another device) tells the user nothing new.
    if (client && client->contactService() && entry->contactId() != 0 &&
        entry->contactId() == client->contactService()->selfContactId()) {
        return;
    }
    // In the tray a popup needs the setting's consent; when there is no client or no settings to
    // ask, the message is dropped too.
    if (trayPresenter_ && trayPresenter_->inTray() &&
        !(client && client->applicationSettings() &&
          client->applicationSettings()->showNotificationInTray())) {
        return;
    }
    auto* chats = Registry::objectAs<ChatRepository>();
    const QSharedPointer<Chat> chat = chats ? chats->getChatById(chatId) : QSharedPointer<Chat>();
    if (!chat) return;
    // Read here because the entry is not kept for the deferred case below, which captures only
    // this flag.
    const bool mentioned = entry->mentioned();
    // A chat no row has shown yet (one far down a long list) is not loaded and reads as not
    // muted: its mute is known once it has loaded.
    if (!chat->isLoaded()) {
        // connect() returns the handle only after the lambda has been built, so a copy captured by
        // value would be empty. The shared one is filled in afterwards and seen from inside.
        auto connection = QSharedPointer<QMetaObject::Connection>::create();
        *connection =
            connect(chats, &ChatRepository::chatDataLoaded, this,
                    [this, chat, chatId, messageId, mentioned, connection](qlonglong loadedId) {
                        // The signal speaks of any chat, so others are passed over. A report that
                        // arrives while this chat is still loading does not settle it either, and
                        // the connection waits on.
                        if (loadedId != chatId || chat->isLoading()) return;
                        // Each waiting message ends only its own connection: three messages to a
                        // chat not yet loaded make three connections and, if the chat is not
                        // muted, three popup requests.
                        disconnect(*connection);
                        // A chat still not loaded at this point gives no popup, even for a
                        // mention.
                        if (chat->isLoaded() && (!chat->getMuted() || mentioned)) {
                            showMessageNotification(chatId, messageId, 5000);
                        }
                    });
        // Asked for only once the connection stands, so that a load that finishes at once is not
        // missed.
        chats->loadAgain(chat);
        return;
    }
    if (!chat->getMuted() || mentioned) {
        showMessageNotification(chatId, messageId, 5000);
    }
}

// Before start() and after stop() there is no notification system, and the request is dropped
// without a message.
void UiService_QML::showMessageNotification(qint64 chatId, qint64 messageId, unsigned ttlMs) {
    if (notificationSystem_) {
        notificationSystem_->showNotification(chatId, messageId, int(ttlMs));
    }
}

// The tray and the application's icon show the same count. When the application object is of
// another class the cast gives null and the icon is left alone.
void UiService_QML::onTotalUnreadMessageCountChanged(int count) {
    if (trayPresenter_) {
        trayPresenter_->onTotalUnreadMessageCountChanged(count);
    }
    if (auto* application = qobject_cast<Application*>(QCoreApplication::instance())) {
        application->setIconCounter(count);
    }
}

void UiService_QML::createApplicationWindow() {
    // load() returns nothing and a failure shows only as an empty list of roots, so the warnings
    // emitted meanwhile are gathered to tell the reason.
    QList<QQmlError> errors;
    const auto collect = connect(engine_, &QQmlEngine::warnings,
                                 [&errors](const QList<QQmlError>& more) { errors += more; });
    engine_->load(QUrl(QStringLiteral("qrc:/qml/application.qml")));
    // The lambda refers to a local list, so the connection must be cut before this method returns.
    disconnect(collect);
    const QList<QObject*> roots = engine_->rootObjects();
    if (roots.isEmpty()) {
        // Without its window the application cannot be used at all.
        for (const QQmlError& error : errors) {
            qCCritical(lcUiService).noquote() << Q_FUNC_INFO << error.toString();
        }
        return;
    }
    // Null when the first root object is no window; the notification system then places its popups
    // on the primary screen.
    window_ = qobject_cast<QWindow*>(roots.first());
    if (notificationSystem_) {
        notificationSystem_->setApplicationWindow(window_);
    }
    if (window_) {
        // From here on eventFilter() sees the window's input, which is where the time of the
        // user's last action comes from.
        window_->installEventFilter(this);
    }
    // Frames are the program's activity (queued here from the render thread): once they stop,
    // what the burst freed goes back.
    if (auto* quick = qobject_cast<QQuickWindow*>(window_)) {
        connect(quick, &QQuickWindow::frameSwapped, &trimmer_, &MemoryTrimmer::activity);
    }
}

void UiService_QML::activateApplicationWindow() {
    if (!window_) {
        return;
    }
    const Qt::WindowStates states = window_->windowStates();
    // Only the minimized flag is cleared. A window minimized while maximized has the states 1 and
    // 2 set, 3 in all; 2 remains, and the saved states send it to showMaximized() so that it
    // returns at its former size.
    window_->setWindowStates(states & ~Qt::WindowMinimized);
    if (states & Qt::WindowMaximized) {
        window_->showMaximized();
    } else {
        window_->showNormal();
    }
    // Raising puts the window above others but gives it no keyboard focus. That is a separate
    // request, which the window system may refuse.
    window_->raise();
    window_->requestActivate();
    // Only the user brings the window forward (a popup, the tray, a second start): whoever does
    // so is there, and the rows it shows are read without waiting for the pointer to move.
    userActed();
}

// This and the show methods below touch only the navigation member, so they need neither the
// engine nor the window to exist.
void UiService_QML::showSplashWindow() {
    navigation_.setDestination(Navigation::Splash);
}

void UiService_QML::showOnboarding() {
    navigation_.setDestination(Navigation::Onboarding);
}

void UiService_QML::showRegistrationWindow() {
    navigation_.showRegistration();
}

void UiService_QML::showOpenContainerWindow() {
    navigation_.setDestination(Navigation::OpenContainer);
}

void UiService_QML::showSessionDestroyedWindow() {
    navigation_.setDestination(Navigation::ThisSessionDestroyed);
}

void UiService_QML::showNeedRecreateContainerWindow() {
    navigation_.setDestination(Navigation::NeedRecreateContainer);
}

void UiService_QML::showImportDataWindow() {
    navigation_.setDestination(Navigation::ImportData);
}

void UiService_QML::showMainWindow() {
    navigation_.setDestination(Navigation::MainWindow);
}

void UiService_QML::showUpdateWindow() {
    navigation_.setDestination(Navigation::Update);
}

// For example, flags of 3000 show the alert for three seconds, while 0 takes the default of five.
void UiService_QML::showAlert(const QString& text, unsigned flags) {
    qCDebug(lcUiService).noquote() << "ALERT! " + text;
    // The flags carry how long the alert shows, in milliseconds.
    emit alertRequested(text, flags != 0 ? int(flags) : kDefaultAlertMs);
}

QUrl UiService_QML::makeAvatarUrl(const QString& path, qint64 id) const {
    QUrl url;
    url.setScheme(QStringLiteral("image"));
    url.setHost(kAsyncProvider);
    // A URL with a host needs a path that begins with a slash; without it QUrl holds the URL
    // invalid.
    url.setPath(QLatin1Char('/') + path);
    QUrlQuery query;
    // QML caches images by their URL. The time makes the URL new, so a picture replaced under the
    // same path is fetched again; two calls within one millisecond still give equal URLs.
    query.addQueryItem(QStringLiteral("unique"),
                       QString::number(QDateTime::currentMSecsSinceEpoch()));
    query.addQueryItem(QStringLiteral("id"), QString::number(id));
    url.setQuery(query);
    return url;
}

QUrl UiService_QML::makeMessageThumbnailUrl(qint64 messageId, bool synchronous) const {
    QUrl url;
    url.setScheme(QStringLiteral("image"));
    url.setHost(synchronous ? kSyncProvider : kAsyncProvider);
    url.setPath(QStringLiteral("/thumbnail"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("id"), QString::number(messageId));
    url.setQuery(query);
    return url;
}

// Only observes the window: whatever the event, it goes on to the base class, whose answer decides
// whether it is filtered.
bool UiService_QML::eventFilter(QObject* watched, QEvent* event) {
    // The popups are windows of their own without this filter, so moving the pointer over one does
    // not count as activity.
    if (watched == window_) {
        switch (event->type()) {
        case QEvent::MouseMove:
        case QEvent::KeyPress:
        // A click or a wheel turn need not move the pointer: the user reading that way is there.
        case QEvent::MouseButtonPress:
        case QEvent::Wheel:
            userActed();
            break;
        case QEvent::FocusOut:
            emit userFocusLost();
            break;
        default:
            break;
        }
    }
    return UiServiceInterface::eventFilter(watched, event);
}

// Stores the wall-clock time in milliseconds and reports it only when it differs, so several
// events within one millisecond give one signal. The test is for a different time, not a later
// one, so a clock that was set back is followed as well.
void UiService_QML::userActed() {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now != lastUserAction_) {
        lastUserAction_ = now;
        emit userLastActionTimeChanged(now);
    }
}
