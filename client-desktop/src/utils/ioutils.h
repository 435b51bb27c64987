#pragma once

#include <QObject>
#include <QString>

#include "int64.h"

// Questions about local files for the QML screens. Arguments named url are URLs in text form:
// only "file:" URLs reach a file, a bare path names none. Stateless; registered for QML as a
// singleton.
class IoUtils : public QObject {
    Q_OBJECT
public:
    explicit IoUtils(QObject* parent = nullptr);

    Q_INVOKABLE static bool isFile(const QString& url);
    Q_INVOKABLE static bool isFileReadable(const QString& url);
    // A "qrc:" text names a resource, anything else a path; neither is read as a URL.
    Q_INVOKABLE static bool isResourceExist(const QString& url);
    // False when the copy fails, which includes an existing destination.
    Q_INVOKABLE static bool copyFile(const QString& fileUrl, const QString& destinationUrl);
    Q_INVOKABLE static bool deleteFile(const QString& url);
    Q_INVOKABLE static QString getFileName(const QString& url);
    // 0 for a missing file.
    Q_INVOKABLE static Int64 getFileSize(const QString& url);
    // The text after the last dot, case kept; "" without a dot.
    Q_INVOKABLE static QString getFileExtension(const QString& fileName);
    // A name that is safe to join to a folder (names come from other users): the last path
    // component with its control characters replaced by "_"; "", "." and ".." become "_".
    Q_INVOKABLE static QString escapeFileName(const QString& fileName);
    // The name as a free name is tried in a folder: number 0 the name itself, else
    // "stem(number)suffix", the stem being the part before the first dot. Cut at whole
    // characters to fit maxBytes of the file system's encoding: the stem first, then the front
    // of a suffix that alone is too long, so that the type at the end stays.
    static QString numberedFileName(const QString& name, qint64 number, int maxBytes = 255);

    // Replacing files only once their new contents are whole: a fresh hidden folder beside
    // them, then each file of it moved over its namesake. "" when the folder cannot be made.
    Q_INVOKABLE static QString makeStagingDirectory(const QString& folderUrl);
    // Moves every file of the staging folder into the folder, replacing files of the same
    // name, and removes the staging folder; false when a file could not be moved. A file whose
    // name a folder, or a file this user may not replace, holds keeps a free name instead
    // ("notes(1)").
    Q_INVOKABLE static bool moveStagedFiles(const QString& stagingUrl, const QString& folderUrl);
    // Removes the staging folder with whatever it holds; the folder's own files stay as they were.
    Q_INVOKABLE static bool removeStagingDirectory(const QString& stagingUrl);
};
