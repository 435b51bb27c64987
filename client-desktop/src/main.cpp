#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QLoggingCategory>
#include <QTemporaryFile>
#include <memory>

#include "application.h"
#include "applicationsettings.h"
#include "client.h"
#include "commandline.h"
#include "core/apigeneratedinterface.h"
#include "core/utils/cdebugtools.h"
#include "platform/platforminterfacelinux.h"
#include "platform/quitsignalwatcher.h"
#include "services/uiserviceinterface.h"
#include "singleinstance.h"
#include "ui/uiservice_qml.h"
#include "utils/apputils.h"

#ifdef NUVARO_UITEST
#include <QFile>
#include <QQmlDebuggingEnabler>

#include "core/utils/core_config.h"
#endif

Q_LOGGING_CATEGORY(lcMain, "app.main")

namespace {

// The core keeps its container, database and logs in the directory: a run that cannot write
// there ends before anything is made.
bool applicationDirectoryUsable(const QString& path) {
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isDir()) {
        return false;
    }
    QTemporaryFile probe(QDir(path).filePath(QStringLiteral(".write-probe-XXXXXX")));
    return probe.open();
}

#ifdef NUVARO_UITEST
// The test build only: a test's driver reaches the QML through the debug server on its local
// socket, and the program trusts the root certificate of the test's stand-in.
void applyTestHooks() {
    static QQmlDebuggingEnabler enabler(false);
    const QString socket = qEnvironmentVariable("NUVARO_UITEST_QML_DEBUG_SOCKET");
    if (!socket.isEmpty() &&
        !QQmlDebuggingEnabler::connectToLocalDebugger(socket,
                                                      QQmlDebuggingEnabler::WaitForClient)) {
        qCCritical(lcMain) << "main: no QML debug connection on" << socket;
    }
    const QString rootPem = qEnvironmentVariable("NUVARO_TEST_ROOT_CA_PEM");
    if (rootPem.isEmpty()) {
        return;
    }
    QFile file(rootPem);
    if (!file.open(QIODevice::ReadOnly)) {
        qCCritical(lcMain) << "main: cannot read" << rootPem;
        return;
    }
    ServiceDeployment deployment = Config::deployment();
    deployment.rootCertificate = file.readAll();
    // The stand-in serves the message service's files from its own host.
    const QString host = qEnvironmentVariable("NUVARO_TEST_FORCE_TEST_SERVERS");
    if (!host.isEmpty()) {
        deployment.mainDomain = host;
    }
    Config::setDeployment(deployment);
}
#endif

}  // namespace

int main(int argc, char** argv) {
    PlatformInterfaceDesktop::dropUnusableFolderVariables();
    Client::initResources();
    CommandLine commandLine;
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }
    if (const int code = commandLine.prepare(arguments)) {
        return code;
    }

    Application app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    // A stop asked by the session or the terminal ends the event loop, as Exit does.
    QuitSignalWatcher quitSignals;
    QObject::connect(&quitSignals, &QuitSignalWatcher::quitRequested, &app,
                     &QCoreApplication::quit, Qt::QueuedConnection);
    commandLine.parser.process(app);

    QIcon::setThemeSearchPaths({});
    app.setWindowIcon(
        QIcon(QStringLiteral(":/qml/imports/com/desktop/target/images/app_icon.svg")));

    // Taken from the folder the program starts in: the container is opened by an address made
    // from this path, where a relative one would read as a host name.
    const QString option = commandLine.parser.value(commandLine.profileOption);
    const QString profile =
        option.isEmpty() ? QString() : QDir::cleanPath(QDir::current().absoluteFilePath(option));
    // One an older build used: it holds something before this run makes its own files.
    const bool existingProfile =
        !profile.isEmpty() &&
        !QDir(profile).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    const auto platform = std::make_shared<PlatformInterfaceLinux>(
        QString::fromLatin1(PlatformInterfaceLinux::kMachineIdPath),
        &PlatformInterfaceLinux::systemHostName, profile);
    const QString directory = platform->getApplicationDirectory();
    if (!applicationDirectoryUsable(directory)) {
        qCCritical(lcMain).noquote()
            << "main: the profile folder cannot be created or written:" << directory;
        return 1;
    }

    const QStringList urls = commandLine.urls(QDir::currentPath());

    Client client;
    QObject::connect(&app, &Application::openUrlRequested, &client, &Client::addPendingUrl);

    SingleInstance instance(platform->appInstanceId());
    QObject::connect(&instance, &SingleInstance::openUrlRequested, &client, &Client::addPendingUrl);

    if (!instance.acquire()) {
        for (const QString& url : urls) {
            instance.requestOpenUrl(url);
        }
        instance.requestActivate();
        return 0;
    }

    if (!profile.isEmpty()) {
        ApplicationSettings::keepInProfile(profile, existingProfile);
        AppUtils::setProfileFolder(platform->appInstanceId());
    }
    for (const QString& url : urls) {
        client.addPendingUrl(url);
    }
#ifdef NUVARO_UITEST
    applyTestHooks();
#endif
    const bool debug = commandLine.parser.isSet(commandLine.debugOption);
    if (debug) {
        CDebugTools::logToFile = true;
    }
    std::shared_ptr<CoreApi::ApiGeneratedInterface> core = CoreApi::ApiGeneratedInterface::create(
        platform, utility::optional<std::shared_ptr<CoreApi::PlatformAudioPlug>>(
                      std::shared_ptr<CoreApi::PlatformAudioPlug>()));
    if (debug) {
        CDebugTools::verboseLevel = 1;
    }
    client.setUiServiceFactory([](QObject* parent) { return new UiService_QML(parent); });
    client.preInitialise(core);
    if (!client.initialize()) {
        return 1;
    }
    if (UiServiceInterface* ui = client.uiService()) {
        QObject::connect(&app, &Application::activationRequested, ui,
                         &UiServiceInterface::activateApplicationWindow);
        QObject::connect(&instance, &SingleInstance::activationRequested, ui,
                         &UiServiceInterface::activateApplicationWindow);
    }
    const int code = client.run();
    core.reset();
    return code;
}
