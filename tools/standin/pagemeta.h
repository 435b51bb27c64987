#pragma once

// The preview facts a web page gives about itself in its meta tags (Open Graph first, then the
// Twitter card tags, then the plain description), read from the page's bytes as a server that
// makes link cards reads them.

#include <QByteArray>
#include <QString>
#include <optional>

namespace nuvaro {
namespace standin {

struct PageMeta {
    QString title;
    QString description;
    // As the page writes it: relative to the page, possibly.
    QString image;
};

// Only this much of a page is read.
constexpr int kPageMetaMaxInput = 1024 * 1024;
// Longer texts are cut at a character boundary.
constexpr int kPageMetaMaxTitle = 300;
constexpr int kPageMetaMaxDescription = 1000;
constexpr int kPageMetaMaxImage = 2048;

// Nothing when the page names no title, description or image in its meta tags. Texts have their
// character references decoded, white space runs folded to one blank, and no control characters.
std::optional<PageMeta> readPageMeta(const QByteArray& html);

}  // namespace standin
}  // namespace nuvaro
