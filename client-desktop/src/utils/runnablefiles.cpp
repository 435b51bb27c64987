/*
 * Decides from a file's name, permission bits and content whether opening it would run it.
 * runsByName compares the last suffix with a fixed set, then asks the MIME database about the
 * name; runs starts with that test and goes on to the file itself. Doubt counts as running: a path
 * that is missing, is no regular file or cannot be opened gives true.
 */
#include "utils/runnablefiles.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QMimeType>
#include <QSet>
#include <QStringList>

namespace {

// Entries are lower case and without the dot, the form runsByName brings a suffix into; one
// written otherwise would never match.
const QSet<QString>& runnableSuffixes() {
    static const QSet<QString> suffixes = {
        QStringLiteral("desktop"),    QStringLiteral("kdesktop"), QStringLiteral("sh"),
        QStringLiteral("bash"),       QStringLiteral("zsh"),      QStringLiteral("csh"),
        QStringLiteral("ksh"),        QStringLiteral("fish"),     QStringLiteral("command"),
        QStringLiteral("py"),         QStringLiteral("pyc"),      QStringLiteral("pyw"),
        QStringLiteral("pl"),         QStringLiteral("rb"),       QStringLiteral("php"),
        QStringLiteral("lua"),        QStringLiteral("tcl"),      QStringLiteral("jar"),
        QStringLiteral("jnlp"),       QStringLiteral("exe"),      QStringLiteral("msi"),
        QStringLiteral("com"),        QStringLiteral("scr"),      QStringLiteral("bat"),
        QStringLiteral("cmd"),        QStringLiteral("ps1"),      QStringLiteral("vbs"),
        QStringLiteral("vbe"),        QStringLiteral("wsf"),      QStringLiteral("js"),
        QStringLiteral("appimage"),   QStringLiteral("run"),      QStringLiteral("bin"),
        QStringLiteral("elf"),        QStringLiteral("so"),       QStringLiteral("deb"),
        QStringLiteral("rpm"),        QStringLiteral("snap"),     QStringLiteral("flatpak"),
        QStringLiteral("flatpakref"), QStringLiteral("apk"),      QStringLiteral("out"),
    };
    return suffixes;
}

// Types a desktop handler starts rather than shows; their kin inherit one of them.
const QStringList& runnableTypes() {
    static const QStringList types = {
        QStringLiteral("application/x-executable"),
        QStringLiteral("application/x-pie-executable"),
        QStringLiteral("application/x-sharedlib"),
        QStringLiteral("application/x-desktop"),
        QStringLiteral("application/x-shellscript"),
        QStringLiteral("application/x-ms-dos-executable"),
        QStringLiteral("application/x-msdownload"),
        QStringLiteral("application/x-msi"),
        QStringLiteral("application/x-java-archive"),
        QStringLiteral("application/java-archive"),
        QStringLiteral("application/x-java-jnlp-file"),
        QStringLiteral("application/x-appimage"),
        QStringLiteral("application/vnd.appimage"),
        QStringLiteral("application/x-deb"),
        QStringLiteral("application/vnd.debian.binary-package"),
        QStringLiteral("application/x-rpm"),
        QStringLiteral("application/vnd.flatpak"),
        QStringLiteral("application/vnd.flatpak.ref"),
        QStringLiteral("application/x-perl"),
        QStringLiteral("text/x-python"),
        QStringLiteral("text/x-python3"),
        QStringLiteral("application/x-ruby"),
        QStringLiteral("application/javascript"),
    };
    return types;
}

bool runnableType(const QMimeType& type) {
    if (!type.isValid()) return false;
    for (const QString& name : runnableTypes()) {
        if (type.inherits(name)) return true;
    }
    return false;
}

}  // namespace

bool RunnableFiles::runsByName(const QString& fileName) {
    // The folders go first, so that a dot in one is not taken for the suffix: "/a.sh/readme" gives
    // "readme", which has none.
    const QString name = QFileInfo(fileName).fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // Trimmed and in lower case, "Setup.EXE " gives "exe" and runs; "run.sh.txt" gives "txt" and
    // goes on to the type check.
    if (dot >= 0 && runnableSuffixes().contains(name.mid(dot + 1).trimmed().toLower())) {
        return true;
    }
    // MatchExtension goes by the name and opens no file.
    return runnableType(QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension));
}

bool RunnableFiles::runs(const QString& path) {
    if (runsByName(path)) return true;
    const QFileInfo info(path);
    if (!info.isFile()) return true;
    // One exec bit is enough, whoever it is for.
    if (info.permissions() & (QFile::ExeUser | QFile::ExeGroup | QFile::ExeOther)) return true;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return true;
    // peek leaves the read position at the start, so the type detection at the end still sees the
    // first bytes. Four bytes hold the longest mark; a shorter file just fails the comparisons it
    // is too short for.
    const QByteArray head = file.peek(4);
    // Programs and scripts by their own magic, whatever the name says.
    if (head.startsWith("\177ELF") || head.startsWith("#!") || head.startsWith("MZ")) {
        return true;
    }
    return runnableType(QMimeDatabase().mimeTypeForFileNameAndData(path, &file));
}
