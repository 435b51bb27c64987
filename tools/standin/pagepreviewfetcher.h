#pragma once

// Link previews of web pages the stand-in can reach on this machine: the page's own meta tags
// and a thumbnail of its image. Only plain HTTP to 127.0.0.1 is ever fetched, so a trial or a
// test never reaches beyond the loopback address; redirects are not followed.

#include <QByteArray>
#include <QSize>
#include <optional>

#include "linkpreview.h"

namespace nuvaro {
namespace standin {

// Limits of what is read from a page and its image, and the thumbnail's longer side.
constexpr int kPagePreviewMaxPage = 1024 * 1024;
constexpr int kPagePreviewMaxImage = 8 * 1024 * 1024;
constexpr int kPagePreviewMaxSide = 16384;
constexpr qint64 kPagePreviewMaxPixels = 64ll * 1024 * 1024;
constexpr int kPagePreviewThumbnailSide = 160;
// The preview travels in one front-end frame with the texts and the signature.
constexpr int kPagePreviewMaxThumbnailBytes = 40 * 1024;

// What a card keeps of a page's image: its own size and a PNG of it within the thumbnail's side
// and bytes (empty when none fits).
struct PageImage {
    QSize size;
    QByteArray thumbnail;
};

// The image the bytes of a page's picture hold; nothing when they are no image or one beyond the
// bounds.
std::optional<PageImage> readPageImage(const QByteArray& bytes);

// An http URL whose host is 127.0.0.1.
bool isLoopbackPageUrl(const QByteArray& url);

// The preview of the page at url, or nothing when the URL is not a loopback page, the page does
// not answer 200 with HTML in time, or it has no meta tags that make a card. An image that is
// not on 127.0.0.1 or cannot be read leaves the card without one.
std::optional<LinkPreview> fetchPagePreview(const QByteArray& url);

}  // namespace standin
}  // namespace nuvaro
