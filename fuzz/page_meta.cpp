// The meta tags of a linked page as the stand-in reads them to make a link card.
//
// Properties: texts within their limits, with no control characters, no blank at either end and
// no two blanks in a row; a card only with a text; writing the result as a page of meta tags and
// reading that gives the same result.

#include "fuzzsupport.h"
#include "standin/pagemeta.h"

namespace {

using nuvaro::standin::PageMeta;

QByteArray escaped(const QString& text) {
    return text.toHtmlEscaped().toUtf8();
}

void checkText(const QString& text, int limit) {
    FUZZ_CHECK(text.size() <= limit, "a text beyond its limit");
    FUZZ_CHECK(text.trimmed() == text, "a text with a blank at an end");
    FUZZ_CHECK(!text.contains(QLatin1String("  ")), "two blanks in a row");
    for (const QChar c : text) {
        FUZZ_CHECK(c.category() != QChar::Other_Control, "a control character");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::optional<PageMeta> meta = nuvaro::standin::readPageMeta(fuzz::bytes(data, size));
    if (!meta) return 0;
    FUZZ_CHECK(!meta->title.isEmpty() || !meta->description.isEmpty() || !meta->image.isEmpty(),
               "a card without a text");
    checkText(meta->title, nuvaro::standin::kPageMetaMaxTitle);
    checkText(meta->description, nuvaro::standin::kPageMetaMaxDescription);
    checkText(meta->image, nuvaro::standin::kPageMetaMaxImage);
    QByteArray page = "<html><head>";
    if (!meta->title.isEmpty())
        page += "<meta property=\"og:title\" content=\"" + escaped(meta->title) + "\">";
    if (!meta->description.isEmpty())
        page += "<meta property=\"og:description\" content=\"" + escaped(meta->description) + "\">";
    if (!meta->image.isEmpty())
        page += "<meta property=\"og:image\" content=\"" + escaped(meta->image) + "\">";
    const std::optional<PageMeta> again = nuvaro::standin::readPageMeta(page + "</head></html>");
    FUZZ_CHECK(again && again->title == meta->title && again->description == meta->description &&
                   again->image == meta->image,
               "the written tags read differently");
    return 0;
}

QList<QByteArray> fuzzSeeds() {
    return {QByteArray("<html><head><meta property=\"og:title\" content=\"Title &amp; more\">"
                       "<meta property=\"og:description\" content=\"About\">"
                       "<meta property=\"og:image\" content=\"/a.png\"></head></html>"),
            QByteArray("<meta name=twitter:title content=T><meta name=description content='D'>"),
            QByteArray("<!-- <meta property=\"og:title\" content=\"x\"> --><script><meta "
                       "property=\"og:title\" content=\"y\"></script>"),
            QByteArray("<META PROPERTY=\"OG:TITLE\" CONTENT=\"&#x1F600; &#0; &#xD800; &bogus;\">"),
            QByteArray("<meta property=\"og:title\" content=\"unterminated"),
            QByteArray("<meta property=\"og:title\" content=\"a\x01\xff\xfe b\">"),
            QByteArray()};
}
