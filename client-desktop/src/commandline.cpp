#include "commandline.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QUrl>

#include "platform/appinfo.h"

Q_LOGGING_CATEGORY(lcCommandLine, "app.commandLine")

namespace {
constexpr int kAtlasSide = 512;
}  // namespace

CommandLine::CommandLine()
    : profileOption({QStringLiteral("p"), QStringLiteral("profile")},
                    QStringLiteral("Start with profile at <path>"), QStringLiteral("path")),
      debugOption({QStringLiteral("d"), QStringLiteral("debug")},
                  QStringLiteral("Start in debug mode (with enabled logging)")),
      distanceFieldOption(QStringLiteral("distance-field"),
                          QStringLiteral("Specify distance field text rendering mode"),
                          QStringLiteral("mode")),
      highDpiOption(QStringLiteral("high-dpi"), QStringLiteral("Toggle built-in High DPI support"),
                    QStringLiteral("enabled"), QStringLiteral("enabled")) {}

int CommandLine::prepare(const QStringList& arguments) {
    QCoreApplication::setApplicationVersion(AppInfo::fullVersion());
    QCoreApplication::setApplicationName(AppInfo::targetName());
    QGuiApplication::setDesktopFileName(QCoreApplication::applicationName());
    QGuiApplication::setApplicationDisplayName(AppInfo::displayName());
    QCoreApplication::setOrganizationName(AppInfo::company());
    QCoreApplication::setOrganizationDomain(AppInfo::url());

    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(profileOption);
    parser.addOption(debugOption);
    parser.addOption(distanceFieldOption);
    parser.addOption(highDpiOption);
    parser.addPositionalArgument(QStringLiteral("url"), QString(), QString());
    parser.parse(arguments);

    if (parser.isSet(distanceFieldOption)) {
        const QString mode = parser.value(distanceFieldOption).toLower();
        if (mode == QLatin1String("disabled")) {
            qputenv("QML_DISABLE_DISTANCEFIELD", "1");
        } else if (mode == QLatin1String("gray") || mode == QLatin1String("subpixel") ||
                   mode == QLatin1String("subpixel-lowq")) {
            qputenv("QSG_DISTANCEFIELD_ANTIALIASING", mode.toLatin1());
        } else {
            qCCritical(lcCommandLine) << "Unrecognized distance field option";
            return 1;
        }
    }

    if (!parser.isSet(highDpiOption) || parser.value(highDpiOption) == QLatin1String("enabled")) {
        QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    }
    if (printsOnly()) {
        // The application object needs a platform to start; a run that only prints must work
        // from a terminal without a display, as command-line programs do.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QLoggingCategory::setFilterRules(QStringLiteral("qt.qml.connections.warning=false"));
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The scene graph sizes its texture atlas after the window (1024x1024, 4 MB, for the first
    // window; 2048x2048, 16 MB, once maximised on a 1080p screen) and allocates it whole with
    // its first picture. Icons and avatars fit in 512x512; larger pictures and any overflow get
    // textures of their own. A size set in the environment is kept.
    for (const char* name : {"QSG_ATLAS_WIDTH", "QSG_ATLAS_HEIGHT"}) {
        if (!qEnvironmentVariableIsSet(name)) {
            qputenv(name, QByteArray::number(kAtlasSide));
        }
    }
    return 0;
}

bool CommandLine::printsOnly() const {
    // The parser's own options, as addHelpOption() and addVersionOption() name them.
    return parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all")) ||
           parser.isSet(QStringLiteral("version"));
}

QStringList CommandLine::urls(const QString& workingDirectory) const {
    QStringList resolved;
    for (const QString& argument : parser.positionalArguments()) {
        resolved.append(resolveUrl(argument, workingDirectory));
    }
    return resolved;
}

QString CommandLine::resolveUrl(const QString& argument, const QString& workingDirectory) {
    if (argument.isEmpty()) {
        return argument;
    }
    // Joined by hand: QDir takes a name that starts with a colon for a resource path.
    const QString path = QDir::cleanPath(argument.startsWith(QLatin1Char('/'))
                                             ? argument
                                             : workingDirectory + QLatin1Char('/') + argument);
    // A file that is there wins over a URL: "report:v2.txt" reads as the scheme "report".
    if (!QUrl(argument).scheme().isEmpty() && !QFileInfo::exists(path)) {
        return argument;
    }
    return QUrl::fromLocalFile(path).toString();
}
