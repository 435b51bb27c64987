#include "utils/apputils.h"

#include <qpa/qplatformnativeinterface.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeDatabase>
#include <QScreen>
#include <QStandardPaths>
#include <QUrlQuery>

#include "asyncimageprovider.h"
#include "client.h"
#include "multimedia/multimediadecoder.h"
#include "platform/appinfo.h"
#include "repositories/filerepository.h"

const QStringList AppUtils::c_textFileExtensions{
    "htm", "ini", "json", "prf", "pri", "pro", "qrc", "sh", "xml", "abc", "adb", "ascii85",
    "automount", "base32", "bib", "c", "cbl", "cl", "cmake", "cpp", "cs", "css", "csv", "csvs",
    "cu", "cuh", "d", "dcl", "diff", "dsl", "e", "el", "erl", "etx", "f", "fb2", "feature", "fo",
    "gcode", "go", "gradle", "groovy", "gs", "gv", "gvp", "h", "hex", "hh", "hs", "html", "idl",
    "imy", "iptables", "jad", "java", "katefl", "ldif", "lhs", "log", "lua", "ly", "m", "manifest",
    "mc2", "md", "me", "mk", "ml", "mm", "mo", "moc", "mof", "mrml", "ms", "mup", "nfo", "ocl",
    "ooc", "opml", "p", "po", "pot", "py", "qml", "reg", "rej", "rs", "rst", "rt", "rtx", "sass",
    "scala", "scm", "scss", "service", "sgml", "spec", "srec", "ssa", "sub", "sv", "svh", "sylk",
    "t2t", "tcl", "tex", "texi", "tr", "ts", "tsv", "ttl", "twig", "txt", "uil", "uue", "v",
    "vala", "vcard", "vcs", "vhd", "vtt", "wml", "wmls", "xmi", "xxe",
};

const QStringList AppUtils::c_videoFileExtensions{
    "mov", "3g2", "3gp", "avi", "axv", "dv", "fli", "flv", "fxm", "m1u", "m2t", "mj2", "mjpeg",
    "mk3d", "mkv", "mng", "movie", "mp4", "mpeg", "nsv", "ogm", "ogv", "qt", "rv", "viv", "webm",
    "wmp", "wmv",
};

const QStringList AppUtils::c_audioFileExtensions{
    "ogg", "aa", "aac", "ac3", "aifc", "aiff", "amr", "amz", "ape", "asx", "au", "awb", "axa",
    "dts", "dtshd", "flac", "gsm", "it", "loas", "m3u", "m4a", "m4b", "m4r", "mid", "minipsf",
    "mka", "mo3", "mod", "mp2", "mp3", "mpc", "oga", "opus", "pla", "pls", "psf", "psflib", "ra",
    "s3m", "sid", "spx", "stm", "tta", "voc", "wav", "wma", "wv", "wvc", "xi", "xm", "xmf",
};

const QStringList AppUtils::c_imageFileExtensions{
    "3ds", "ag", "arw", "bay", "bmp", "cgm", "cr2", "crw", "cur", "dcr", "dds", "dng", "dwg",
    "dxf", "emf", "eps", "exr", "fig", "fits", "g3", "gbr", "gif", "gih", "hdr", "heic", "icns",
    "ico", "ief", "iff", "j2c", "jng", "jp2", "jpf", "jpg", "jpm", "k25", "kdc", "ktx", "lwo",
    "lws", "mdi", "mrw", "msod", "nef", "ora", "orf", "pat", "pbm", "pcd", "pct", "pcx", "pef",
    "pgm", "pic", "png", "pnm", "pntg", "ppm", "psd", "qtif", "raf", "ras", "raw", "rgb", "rle",
    "rp", "rw2", "sgi", "sk", "sr2", "srf", "sun", "svg", "svgz", "tga", "tif", "wbmp", "webp",
    "wmf", "x3f", "xbm", "xcf", "xpm", "xwd",
};

const QStringList AppUtils::c_documentFileExtensions{
    "djvu", "doc", "epub", "pdf", "ppt", "xls", "xlt", "cwk", "docm", "docx", "dotx", "fodg",
    "fodp", "fods", "fodt", "odb", "odc", "odf", "odg", "odi", "odm", "odp", "ods", "odt", "otc",
    "otf", "otg", "oth", "otm", "otp", "ots", "ott", "potx", "ppsx", "pptx", "sldx", "xlsx",
    "xltx",
};

AppUtils::AppUtils(QObject* parent) : QObject(parent) {}

Int64 AppUtils::toInt64(const QString& id) {
    return Int64::fromString(id);
}

QString AppUtils::getContentFileType(const QString& fileName, int maxCount) {
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot == fileName.size() - 1) {
        return QStringLiteral("xxx");
    }
    QString label = fileName.mid(dot + 1);
    if (label.size() > maxCount) {
        if (maxCount == 1) {
            return label.left(1);
        }
        label = label.left(1) + QLatin1String("..") + label.right(1);
    }
    return label.toLower();
}

QString AppUtils::getDomain(const QString& url) {
    QString host = QUrl::fromUserInput(url).host();
    if (host.startsWith(QLatin1String("www."))) {
        host.remove(0, 4);
    }
    return host;
}

namespace {

QString& profileFolder() {
    static QString folder;
    return folder;
}

}  // namespace

void AppUtils::setProfileFolder(const QString& folder) {
    profileFolder() = folder;
}

QString AppUtils::getTempDirectoryLocation() {
    QString name = QCoreApplication::applicationName();
    if (!profileFolder().isEmpty()) {
        name += QLatin1Char('-') +
                QString::fromLatin1(
                    QCryptographicHash::hash(profileFolder().toUtf8(), QCryptographicHash::Sha256)
                        .toHex()
                        .left(16));
    }
    // The runtime folder is the user's own; a fixed name in the shared temporary folder could
    // be made first by another local user, so there the name carries the user id.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime)) {
        return QDir::cleanPath(runtime + QLatin1Char('/') + name);
    }
    return QStandardPaths::writableLocation(QStandardPaths::TempLocation) + QLatin1Char('/') +
           name + QLatin1Char('-') + QString::number(::getuid());
}

QString AppUtils::getImageProviderName() {
    return QStringLiteral("ImageViewerProvider");
}

uint AppUtils::getRandomIndex(const QString& text, uint range) {
    if (range < 2 || text.isEmpty()) {
        return 0;
    }
    // Bytes as signed values, so that a name gives the index it always gave.
    qint64 sum = 0;
    for (const char byte : text.toUtf8()) {
        sum += static_cast<signed char>(byte);
    }
    return uint(quint64(sum) % (range - 1)) + 1;
}

uint AppUtils::getFileThumnainColorIndex(const QString& extension) {
    const QString lower = extension.toLower();
    const std::pair<const QStringList*, FileMimeType> kinds[] = {
        {&c_textFileExtensions, Text},   {&c_videoFileExtensions, Video},
        {&c_audioFileExtensions, Audio}, {&c_imageFileExtensions, Image},
        {&c_documentFileExtensions, Document},
    };
    for (const auto& kind : kinds) {
        if (kind.first->contains(lower)) {
            return kind.second;
        }
    }
    return Unknown;
}

QUrl AppUtils::addUrlQueryItem(const QUrl& url, const QString& key, const QString& value) {
    if (url.isEmpty() || key.isEmpty() || value.isEmpty()) {
        return url;
    }
    QUrlQuery query(url.query(QUrl::PrettyDecoded));
    query.addQueryItem(key, value);
    QUrl result(url);
    result.setQuery(query);
    return result;
}

QUrl AppUtils::removeUrlQueryItem(const QUrl& url, const QString& key) {
    QUrlQuery query(url.query(QUrl::PrettyDecoded));
    if (!query.hasQueryItem(key)) {
        // Setting the query back could still change how the rest of it is written.
        return url;
    }
    query.removeQueryItem(key);
    QUrl result(url);
    result.setQuery(query);
    return result;
}

QString AppUtils::getUrlQueryItem(const QUrl& url, const QString& key) {
    if (url.isEmpty() || key.isEmpty()) {
        return QString();
    }
    return QUrlQuery(url.query(QUrl::PrettyDecoded)).queryItemValue(key);
}

QString AppUtils::getFileFilter(const QString& fileName) {
    if (fileName.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive)) {
        return tr("Plain text file (*.txt)");
    }
    const QMimeType type = QMimeDatabase().mimeTypeForFile(fileName);
    return type.isDefault() ? QString() : type.filterString();
}

Int64 AppUtils::getContainerSize() {
    return Client::self_ ? Int64(Client::self_->containerService()->getContainerSize()) : Int64();
}

bool AppUtils::isSupportedImage(const QString& url) {
    return supportedImageFormats().contains(QFileInfo(url).suffix().toLower());
}

QStringList AppUtils::imagesFileFilter() {
    QStringList patterns;
    for (const QString& format : supportedImageFormats()) {
        patterns.append(QLatin1String("*.") + format);
    }
    return {tr("Image files (%1)").arg(patterns.join(QLatin1Char(' ')))};
}

bool AppUtils::isSupportedMultimedia(const QString& url) {
    return MultimediaDecoder::isSupportedMultimedia(QFileInfo(url).fileName());
}

QString AppUtils::composeExportKeysFileName() {
    return QStringLiteral("%1_%2.backup")
        .arg(AppInfo::targetName().toLower(),
             QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_hh-mm")));
}

QString AppUtils::allFilesFilter() {
    return tr("All Files (*)");
}

namespace {

QUrl imageProviderUrl(const QString& path, const QList<QPair<QString, QString>>& items) {
    QUrl url;
    url.setScheme(QStringLiteral("image"));
    url.setHost(AsyncImageProvider::name(), QUrl::DecodedMode);
    url.setPath(QLatin1Char('/') + path, QUrl::DecodedMode);
    QUrlQuery query;
    for (const auto& item : items) {
        // The query takes values in their encoded form: a "%" of a file name stays itself.
        QString value = item.second;
        query.addQueryItem(item.first, value.replace(QLatin1Char('%'), QLatin1String("%25")));
    }
    url.setQuery(query);
    return url;
}

}  // namespace

QUrl AppUtils::makeAvatarUrl(const QString& path, qint64 id) {
    return imageProviderUrl(
        path, {{QStringLiteral("unique"), QString::number(QDateTime::currentMSecsSinceEpoch())},
               {QStringLiteral("id"), QString::number(id)}});
}

QUrl AppUtils::makeMiniBubbleAvatarUrl(qint64 messageId) {
    return imageProviderUrl(QStringLiteral("chat"),
                            {{QStringLiteral("messageId"), QString::number(messageId)}});
}

QUrl AppUtils::makeImageMessageUrl(qint64 messageId, qint64 chatId, const QString& filePath) {
    return imageProviderUrl(QStringLiteral("imageMessage"),
                            {{QStringLiteral("messageId"), QString::number(messageId)},
                             {QStringLiteral("chatId"), QString::number(chatId)},
                             {QStringLiteral("filePath"), filePath}});
}

AppUtils::ThumbnailFormat AppUtils::getThumbnailFormatForFileFormat(const QByteArray& format) {
    const QByteArray lower = format.toLower();
    if (lower == "jpg" || lower == "jpeg") {
        return {"jpg", 50};
    }
    return {"png", -1};
}

QStringList AppUtils::supportedImageFormats() {
    static const QStringList formats{"bmp", "gif", "jpeg", "jpg", "png", "wbmp", "webp"};
    return formats;
}

QUrl AppUtils::getContainerChatDirectory(Int64 chatId) {
    return FileRepository::makeContainerChatDirectory(chatId);
}

QRect AppUtils::fitToScreen(const QRect& geometry, const QSize& minimum) {
    QRect fitted(geometry.topLeft(), geometry.size().expandedTo(minimum));
    QScreen* screen = QGuiApplication::screenAt(fitted.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return fitted;
    const QRect area = screen->availableGeometry();
    fitted.setSize(fitted.size().boundedTo(area.size()));
    fitted.moveLeft(qBound(area.left(), fitted.left(), area.right() + 1 - fitted.width()));
    fitted.moveTop(qBound(area.top(), fitted.top(), area.bottom() + 1 - fitted.height()));
    return fitted;
}

bool AppUtils::windowsShowThrough() {
    // Other platforms compose their windows themselves.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return true;
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    QScreen* screen = QGuiApplication::primaryScreen();
    return native && screen &&
           native->nativeResourceForScreen(QByteArrayLiteral("compositingEnabled"), screen);
}
