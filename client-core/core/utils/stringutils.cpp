/*
 * Small text helpers, plus two functions that derive a new file name from a path. Those two split
 * the path into directory with base name and complete suffix, change the end of the base name and
 * join the parts again. They work on the text alone and do not look at the disk, so a caller must
 * check for itself whether the new name is free.
 */
#include "stringutils.h"

#include <openssl/rand.h>

#include <QFileInfo>
#include <algorithm>
#include <cctype>

namespace stringutils {
namespace {

// Directory with its slash, then the base name (up to the first dot) without a trailing dot.
QString directoryAndBaseName(const QFileInfo& info) {
    // A bare file name has the path ".", so "photo.jpg" comes back as "./photo(1).jpg".
    QString text = info.path();
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('/'))) {
        text += QLatin1Char('/');
    }
    text += info.baseName();
    if (text.endsWith(QLatin1Char('.'))) {
        text.chop(1);
    }
    return text;
}

QString withSuffix(QString text, const QFileInfo& info) {
    // Everything after the first dot: "a.tar.gz" becomes "a(1).tar.gz".
    const QString suffix = info.completeSuffix();
    if (!suffix.isEmpty()) {
        text += QLatin1Char('.') + suffix;
    }
    return text;
}

}  // namespace

bool isBidiControl(QChar c) {
    const ushort code = c.unicode();
    return (code >= 0x202a && code <= 0x202e) || (code >= 0x2066 && code <= 0x2069);
}

QString reverse(const QString& text) {
    QString reversed = text;
    std::reverse(reversed.begin(), reversed.end());
    return reversed;
}

QString removeWhitespace(const QString& text) {
    int end = text.size();
    while (end > 0 && text.at(end - 1).isSpace()) {
        --end;
    }
    return text.left(end);
}

QString randString(int n) {
    if (n <= 0) {
        return {};
    }
    // Each byte gives two digits: n = 5 takes 3 bytes, so 6 digits cut to 5.
    QByteArray bytes(n / 2 + 1, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size()) != 1) {
        return {};
    }
    return QString::fromLatin1(bytes.toHex().toUpper().left(n));
}

// Accepts ASCII digits only, without sign or length limit, so a later conversion can still
// overflow.
bool isNumber(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

QString nextSuitableNameForFile(const QString& path) {
    const QFileInfo info(path);
    QString text = directoryAndBaseName(info);
    bool numbered = false;
    if (text.endsWith(QLatin1Char(')'))) {
        const int open = text.lastIndexOf(QLatin1Char('('));
        if (open >= 0) {
            bool ok = false;
            // For "dir/photo(9)" open is 9 and the size 12, so one character is read and 10
            // written back. "photo(copy)" does not convert and becomes "photo(copy)(1)".
            const qlonglong n = text.mid(open + 1, text.size() - open - 2).toLongLong(&ok, 10);
            if (ok) {
                text = text.left(open + 1) + QString::number(n + 1) + QLatin1Char(')');
                numbered = true;
            }
        }
    }
    if (!numbered) {
        text += QLatin1String("(1)");
    }
    return withSuffix(text, info);
}

QString appendPostfix(const QString& path, char postfix) {
    const QFileInfo info(path);
    return withSuffix(directoryAndBaseName(info) + QLatin1Char(postfix), info);
}

void trim(std::string& text) {
    // The cast is needed because isspace is undefined for negative char values.
    const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    const auto first = std::find_if_not(text.begin(), text.end(), isSpace);
    text.erase(text.begin(), first);
    const auto last = std::find_if_not(text.rbegin(), text.rend(), isSpace);
    // base() points just past the last character kept; a blank text is already empty here.
    text.erase(last.base(), text.end());
}

}  // namespace stringutils
