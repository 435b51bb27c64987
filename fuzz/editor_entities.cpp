// A message text and its entity list as the message editor and the message view load them, and
// the list the editor writes back. The input is the text in UTF-8, a zero byte, then the list.
//
// Properties: the text loads whole (a "\r\n" as one break); every written entity is a non-empty
// range inside the text of a type the editor writes; a written list loads back to itself from its
// second writing on (the first may drop what a loaded list holds that the editor does not keep).

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QTextDocument>

#include "core/api/messages/types/textentity.h"
#include "fuzzsupport.h"
#include "utils/textdocumentextension.h"

namespace {

void ensureApplication() {
    static int argc = 1;
    static char name[] = "fuzz_editor_entities";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* application = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        QLoggingCategory::setFilterRules(QStringLiteral("app.*=false"));
        return QCoreApplication::instance() ? QCoreApplication::instance()
                                            : new QGuiApplication(argc, argv);
    }();
    (void)application;
}

QByteArray load(const QString& text, const QByteArray& entities, bool linksEnabled) {
    QTextDocument document;
    TextDocumentExtension editor;
    editor.setLinksEnabled(linksEnabled);
    editor.setTextDocument(&document);
    FUZZ_CHECK(editor.setTextWithEntities(text, entities), "an attached editor refused a text");
    // The document keeps a "\r\n" as one paragraph break.
    FUZZ_CHECK(document.characterCount() - 1 == text.size() - text.count(QLatin1String("\r\n")),
               "the text did not load whole");
    return editor.getTextEntitiesData();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ensureApplication();
    const QByteArray input = fuzz::bytes(data, size);
    const int split = input.indexOf('\0');
    const QString text = QString::fromUtf8(split < 0 ? input : input.left(split));
    const QByteArray entities = split < 0 ? QByteArray() : input.mid(split + 1);
    const bool linksEnabled = size % 2 == 1;

    const QByteArray first = load(text, entities, linksEnabled);
    const int length = text.size() - text.count(QLatin1String("\r\n"));
    for (const TextEntity& entity : TextEntity::listFromJson(first)) {
        FUZZ_CHECK(0 <= entity.begin && entity.begin < entity.end && entity.end <= text.size() &&
                       entity.end <= length,
                   "an entity outside the text or empty");
        FUZZ_CHECK(entity.type == TextEntity::InlineUrl || entity.type == TextEntity::TextUrl ||
                       entity.type == TextEntity::Mention || entity.type == TextEntity::Bold ||
                       entity.type == TextEntity::Italic,
                   "an entity of a type the editor never writes");
    }
    const QByteArray second = load(text, first, linksEnabled);
    FUZZ_CHECK(load(text, second, !linksEnabled) == second, "the written list is no fixed point");
    return 0;
}

QList<QByteArray> fuzzSeeds() {
    const auto seed = [](const QString& text, const QList<TextEntity>& entities) {
        return text.toUtf8() + '\0' + TextEntity::listToJson(entities, TextEntity::Compact);
    };
    return {
        seed(QStringLiteral("see docs at a.org, mail al@a.org"),
             {TextEntity::createTextUrl(4, 8, QStringLiteral("https://a.org/d")),
              TextEntity(TextEntity::InlineUrl, 12, 17), TextEntity(TextEntity::Email, 24, 32),
              TextEntity(TextEntity::Bold, 0, 10)}),
        seed(QStringLiteral("hi @Ann and @Bob\ncall +49 (30) 123-45"),
             {TextEntity::createContactMention(3, 7, 42),
              TextEntity::createContactMention(12, 16, 7),
              TextEntity(TextEntity::PhoneNumber, 22, 37), TextEntity(TextEntity::Italic, 0, 9)}),
        seed(QStringLiteral("abcdefghij"),
             {TextEntity(TextEntity::Bold, 0, 8), TextEntity(TextEntity::Italic, 2, 6),
              TextEntity::createCustomEntity("Highlight", 1, 3, QJsonObject()),
              TextEntity(TextEntity::Underline, 0, 2), TextEntity(TextEntity::Strike, 5, 99),
              TextEntity(TextEntity::Bold, 7, 3)}),
        seed(QStringLiteral("open app link"),
             {TextEntity::createTextUrl(5, 8, QStringLiteral("app://contact-details/9")),
              TextEntity(TextEntity::InlineUrl, 0, 4), TextEntity(TextEntity::Bold, 1, 2)}),
        QByteArray("plain text only"),
        QByteArray("text\0{}", 7),
    };
}
