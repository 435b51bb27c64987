#pragma once

#include <QString>
#include <string>

namespace stringutils {

// UTF-16 code units in reverse order.
QString reverse(const QString& text);
// Drops white space at the end of the text only.
QString removeWhitespace(const QString& text);
// n characters from 0-9 and A-F, from the crypto library's random generator; empty for n <= 0 or
// when the generator fails.
QString randString(int n);
bool isNumber(const std::string& text);
// "dir/photo.jpg" -> "dir/photo(1).jpg", "dir/photo(1).jpg" -> "dir/photo(2).jpg".
QString nextSuitableNameForFile(const QString& path);
// "dir/photo.jpg", 's' -> "dir/photos.jpg".
QString appendPostfix(const QString& path, char postfix);
// The embedding, override and isolate controls (U+202A to U+202E, U+2066 to U+2069): they
// reorder the text after them, so "invoice<U+202E>fdp.exe" reads "invoiceexe.pdf".
bool isBidiControl(QChar c);
// Strips leading and trailing C-locale white space in place.
void trim(std::string& text);

}  // namespace stringutils
