#include "utils/ioutils.h"

#include <stdio.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextBoundaryFinder>
#include <QUrl>

namespace {

const QString kStagingPrefix = QStringLiteral(".nuvaro-export-");

QString localPath(const QString& url) {
    return QUrl(url, QUrl::TolerantMode).toLocalFile();
}

// Only folders this class made are ever emptied or removed, whatever URL QML hands in.
bool isStagingDirectory(const QString& path) {
    const QFileInfo info(path);
    return !path.isEmpty() && info.isDir() && !info.isSymLink() &&
           info.fileName().startsWith(kStagingPrefix);
}

// As an export names a file whose name is taken: "stem(i)suffix", the stem being the part
// before the first dot. QFile::rename never replaces a file.
bool moveUnderFreeName(const QString& from, const QDir& folder, const QString& name) {
    for (int i = 1; i < 1000; ++i) {
        const QString candidate = folder.filePath(IoUtils::numberedFileName(name, i));
        if (QFile::rename(from, candidate)) return true;
        if (!QFileInfo::exists(candidate) && !QFileInfo(candidate).isSymLink()) return false;
    }
    return false;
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

QString IoUtils::numberedFileName(const QString& name, qint64 number, int maxBytes) {
    const int dot = name.indexOf(QLatin1Char('.'));
    QString stem = dot < 0 ? name : name.left(dot);
    QString suffix = dot < 0 ? QString() : name.mid(dot);
    const QString mark = number == 0 ? QString() : QStringLiteral("(%1)").arg(number);
    const auto fits = [&] { return QFile::encodeName(stem + mark + suffix).size() <= maxBytes; };
    // Graphemes, so that no letter loses its accent and no emoji half of itself.
    QTextBoundaryFinder stemEnd(QTextBoundaryFinder::Grapheme, stem);
    stemEnd.toEnd();
    while (!fits() && !stem.isEmpty()) {
        stem.truncate(qMax(0, stemEnd.toPreviousBoundary()));
    }
    if (!fits() && suffix.size() > 1) {
        QString rest = suffix.mid(1);
        QTextBoundaryFinder restStart(QTextBoundaryFinder::Grapheme, rest);
        int start = 0;
        while (!fits() && start >= 0 && start < rest.size()) {
            start = restStart.toNextBoundary();
            suffix = QLatin1Char('.') + rest.mid(qMax(0, start));
        }
    }
    return stem + mark + suffix;
}

QString IoUtils::makeStagingDirectory(const QString& folderUrl) {
    const QString folder = localPath(folderUrl);
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return QString();
    QTemporaryDir staging(QDir(folder).filePath(kStagingPrefix + QStringLiteral("XXXXXX")));
    if (!staging.isValid()) return QString();
    staging.setAutoRemove(false);
    return QUrl::fromLocalFile(staging.path()).toString();
}

bool IoUtils::moveStagedFiles(const QString& stagingUrl, const QString& folderUrl) {
    const QString staging = localPath(stagingUrl);
    const QString folder = localPath(folderUrl);
    if (!isStagingDirectory(staging) || folder.isEmpty() || !QFileInfo(folder).isDir())
        return false;
    bool moved = true;
    const QDir target(folder);
    const QFileInfoList files = QDir(staging).entryInfoList(QDir::Files | QDir::Hidden);
    for (const QFileInfo& file : files) {
        const QString destination = target.filePath(file.fileName());
        // One step within one folder tree: the old file stays until the whole new one takes its
        // place.
        if (::rename(QFile::encodeName(file.filePath()).constData(),
                     QFile::encodeName(destination).constData()) == 0) {
            continue;
        }
        // A folder, or a file this user may not replace, holds the name: the new file is never
        // lost with the staging folder, it keeps a free name.
        if (!moveUnderFreeName(file.filePath(), target, file.fileName())) moved = false;
    }
    return removeStagingDirectory(stagingUrl) && moved;
}

bool IoUtils::removeStagingDirectory(const QString& stagingUrl) {
    const QString staging = localPath(stagingUrl);
    return isStagingDirectory(staging) && QDir(staging).removeRecursively();
}
