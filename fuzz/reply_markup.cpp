// The reply markup a message carries, read from its JSON bytes.
//
// Properties: no more buttons than bytes; the map form reads back as the same markup; the
// written JSON reads back to a markup that writes the same JSON again.

#include "entries/replymarkup.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input = fuzz::bytes(data, size);
    const ReplyMarkup markup = ReplyMarkup::fromJson(input);
    FUZZ_CHECK(markup.buttons().size() <= input.size(), "more buttons than bytes");
    FUZZ_CHECK(ReplyMarkup::fromVariantMap(markup.toVariantMap()) == markup,
               "map form reads back otherwise");
    const ReplyMarkup written = ReplyMarkup::fromJson(markup.toJson());
    FUZZ_CHECK(ReplyMarkup::fromJson(written.toJson()) == written,
               "written JSON is no fixed point");
    return 0;
}

QList<QByteArray> fuzzSeeds() {
    ReplyMarkup full;
    full.setFlags(ReplyMarkup::EnableReply);
    full.setPlaceholderText(QStringLiteral("Your answer"));
    full.setInputMethodHints(8);
    full.setCallbackData("reply-1");
    full.setButtons({{QStringLiteral("Yes"), "y"}, {QStringLiteral("No"), QByteArray()}});
    return {full.toJson(),
            ReplyMarkup().toJson(),
            QByteArray("{\"flags\": 3, \"placeholderText\": \"Say\"}"),
            QByteArray("{\"flags\": \"2\", \"buttons\": {\"text\": \"x\"}}"),
            QByteArray("{\"flags\": true, \"buttons\": [1, \"a\", {\"text\": 5}]}"),
            QByteArray("{\"inputMethodHints\": 1e40, \"flags\": -1}"),
            QByteArray("[]"),
            QByteArray("{\"Flags\": 3")};
}
