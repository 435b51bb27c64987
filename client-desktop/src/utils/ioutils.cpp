#include "utils/ioutils.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace {

QString localPath(const QString& url) {
    return QUrl(url, QUrl::TolerantMode).toLocalFile();
}

}  // namespace

IoUtils::IoUtils(QObject* parent) : QObject(parent) {}

bool IoUtils::isFile(const QString& url) {
    return QFileInfo(localPath(url)).isFile();
}

bool IoUtils::isFileReadable(const QString& url) {
    return QFileInfo(localPath(url)).isReadable();
}

bool IoUtils::isResourceExist(const QString& url) {
    if (url.startsWith(QLatin1String("qrc:"))) {
        // "qrc:/x" is the resource ":/x".
        return QFile::exists(url.mid(3));
    }
    return QFile::exists(url);
}

bool IoUtils::copyFile(const QString& fileUrl, const QString& destinationUrl) {
    const QString source = localPath(fileUrl);
    const QString destination = localPath(destinationUrl);
    // Qt warns about empty names; a text that is no file URL simply names no file.
    return !source.isEmpty() && !destination.isEmpty() && QFile::copy(source, destination);
}

bool IoUtils::deleteFile(const QString& url) {
    const QString path = localPath(url);
    return !path.isEmpty() && QFile::remove(path);
}

QString IoUtils::getFileName(const QString& url) {
    return QFileInfo(localPath(url)).fileName();
}

Int64 IoUtils::getFileSize(const QString& url) {
    return Int64(QFileInfo(localPath(url)).size());
}

QString IoUtils::getFileExtension(const QString& fileName) {
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : fileName.mid(dot + 1);
}

QString IoUtils::escapeFileName(const QString& fileName) {
    // Both separators count: names may come from any platform.
    const int separator =
        qMax(fileName.lastIndexOf(QLatin1Char('/')), fileName.lastIndexOf(QLatin1Char('\\')));
    QString name = fileName.mid(separator + 1);
    for (QChar& c : name) {
        if (c.category() == QChar::Other_Control) {
            c = QLatin1Char('_');
        }
    }
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
        return QStringLiteral("_");
    }
    return name;
}
