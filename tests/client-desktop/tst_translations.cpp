/*
 * Checks the translation catalogs along two routes. One loads the compiled catalogs from the
 * ":/i18n" resources with QTranslator, which needs initTestCase to have run. The other reads the
 * .ts sources as XML: readCatalog turns each file into a list of Message values, and the tests
 * judge those lists. The last test also runs lupdate over the source tree and looks up each text
 * it finds, by the key from keyOf, in the Russian and English lists. Faulty texts are gathered
 * through describe and compared with an empty list at the end.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTranslator>
#include <QXmlStreamReader>
#include <QtTest>

#include "client.h"

// The translation catalogs compiled into the program: which load and which are empty, the
// English plural forms, and the Russian catalogs covering every translatable text of the
// application's code and QML, finished and with the arguments of their English texts.

namespace {

// One entry of a .ts file. A plain entry has a single string in forms, a numerus entry one string
// for each plural form. The defaults matter: readCatalog resets to them at every message, so an
// entry without a translation element stays unfinished and without forms.
struct Message {
    QString context;
    QString source;
    QString comment;
    bool numerus = false;
    bool finished = false;
    QStringList forms;
};

using MessageKey = std::tuple<QString, QString, QString>;

// Context, source and comment together identify a text. The same source may stand in two contexts,
// or twice in one context with different comments, and each of these needs its own translation.
// The tuple's ordering also lets it serve as a QMap key.
MessageKey keyOf(const Message& message) {
    return {message.context, message.source, message.comment};
}

// The messages of a .ts file, or an error text.
QString readCatalog(const QString& path, QList<Message>* messages) {
    // Messages are appended to the caller's list. An empty return value means success, so callers
    // have to check it before they rely on the list, which may hold the entries read before an XML
    // error.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QStringLiteral("cannot open ") + path;
    }
    QXmlStreamReader xml(&file);
    QString context;
    Message message;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const auto name = xml.name();
            if (name == QLatin1String("name")) {
                // The context's name comes before its messages, so it is kept here and copied into
                // each message until the next name replaces it.
                context = xml.readElementText();
            } else if (name == QLatin1String("message")) {
                message = Message();
                message.context = context;
                message.numerus =
                    xml.attributes().value(QLatin1String("numerus")) == QLatin1String("yes");
            } else if (name == QLatin1String("source")) {
                message.source = xml.readElementText();
            } else if (name == QLatin1String("comment")) {
                message.comment = xml.readElementText();
            } else if (name == QLatin1String("translation")) {
                // Unfinished, vanished and obsolete entries all carry a type.
                message.finished = xml.attributes().value(QLatin1String("type")).isEmpty();
                // A numerus translation holds numerusform child elements, and readElementText
                // reports an error when it meets a child element. The text is therefore read here
                // for plain entries only, and the branch below collects the plural forms one by
                // one.
                if (!message.numerus) {
                    message.forms << xml.readElementText();
                }
            } else if (name == QLatin1String("numerusform")) {
                message.forms << xml.readElementText();
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("message")) {
            // The entry is complete only at its end tag, since source, comment and translation
            // arrive as separate elements before it.
            messages->append(message);
        }
    }
    // A parse error also makes atEnd() true, so the loop ends on malformed input and the error has
    // to be asked for here.
    return xml.hasError() ? path + QStringLiteral(": ") + xml.errorString() : QString();
}

QString sourceCatalog(const QString& name) {
    return QStringLiteral(NUVARO_SOURCE_DIR "/i18n/") + name + QStringLiteral(".ts");
}

QString describe(const Message& message) {
    return message.context + QStringLiteral(": ") + message.source;
}

// The places a text's arguments go: %1 to %99 (also as %L1) and the count %n.
QSet<QString> placeholders(const QString& text) {
    // The optional L stays outside the captured group, so "%L1" and "%1" both give "1". The second
    // digit is taken greedily: "%12" gives "12", not "1". "%0" does not match. For "%n of %L2" the
    // result is the set {"n", "2"}.
    static const QRegularExpression place(QStringLiteral("%L?([1-9][0-9]?|n)"));
    QSet<QString> found;
    for (auto match = place.globalMatch(text); match.hasNext();) {
        found.insert(match.next().captured(1));
    }
    return found;
}

}  // namespace

// The _data methods feed the tests of the same name, one run for each row;
// everyTextHasItsRussianAndPlurals has no rows and runs once.
class TestTranslations : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void catalogsLoad_data();
    void catalogsLoad();
    void englishPluralForms_data();
    void englishPluralForms();
    void russianCatalogsAreFinished_data();
    void russianCatalogsAreFinished();
    void everyTextHasItsRussianAndPlurals();
};

void TestTranslations::initTestCase() {
    Client::initResources();
}

void TestTranslations::catalogsLoad_data() {
    QTest::addColumn<QString>("catalog");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("empty");
    // Three catalogs in two locales make six rows. With en_US, "client-desktop" is expected to
    // have content and the other two are expected to load but be empty.
    for (const char* catalog : {"client-desktop", "_base", "nuvaro"}) {
        QTest::addRow("%s ru_RU", catalog) << catalog << "ru_RU" << false;
        // The English texts are the source texts: only the plural forms need a catalog.
        QTest::addRow("%s en_US", catalog)
            << catalog << "en_US" << (QLatin1String(catalog) != QLatin1String("client-desktop"));
    }
}

void TestTranslations::catalogsLoad() {
    QFETCH(QString, catalog);
    QFETCH(QString, locale);
    QFETCH(bool, empty);
    QTranslator translator;
    // The joined name is, for example, "client-desktop_ru_RU". Loading and having content are
    // checked apart, because an empty catalog still has to load.
    QVERIFY(translator.load(catalog + QLatin1Char('_') + locale, QStringLiteral(":/i18n")));
    QCOMPARE(translator.isEmpty(), empty);
}

// Context, source and comment must match the catalog exactly, including trailing spaces as in the
// "upload" row. The counts 1 and 5 take the singular and the plural form. Only the "found" row has
// a comment, which is part of its lookup key.
void TestTranslations::englishPluralForms_data() {
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("one");
    QTest::addColumn<QString>("five");
    QTest::addColumn<QString>("comment");
    QTest::newRow("members") << "ChatMemberListView"
                             << "%n members"
                             << "1 member"
                             << "5 members" << QString();
    QTest::newRow("upload") << "ChatWorkspace"
                            << "You're trying to upload %n files, "
                            << "You're trying to upload 1 file, "
                            << "You're trying to upload 5 files, " << QString();
    QTest::newRow("maximum") << "ChatWorkspace"
                             << "but maximum %n files allowed at once"
                             << "but maximum 1 file allowed at once"
                             << "but maximum 5 files allowed at once" << QString();
    QTest::newRow("send") << "DragAndDropDialog"
                          << "Send %n file(s)"
                          << "Send 1 file"
                          << "Send 5 files" << QString();
    QTest::newRow("mins") << "FormatUtils"
                          << "%n mins"
                          << "1 min"
                          << "5 mins" << QString();
    QTest::newRow("secs") << "FormatUtils"
                          << "%n secs"
                          << "1 sec"
                          << "5 secs" << QString();
    QTest::newRow("comments") << "MessageCommentsFooter"
                              << "%n comments"
                              << "1 comment"
                              << "5 comments" << QString();
    QTest::newRow("found") << "MessagesSearchPresenter"
                           << "Found %n messages"
                           << "Found 1 message"
                           << "Found 5 messages"
                           << "header text";
}

void TestTranslations::englishPluralForms() {
    QFETCH(QString, context);
    QFETCH(QString, source);
    QFETCH(QString, one);
    QFETCH(QString, five);
    QFETCH(QString, comment);
    QTranslator english;
    QVERIFY(english.load(QStringLiteral("client-desktop_en_US"), QStringLiteral(":/i18n")));
    QVERIFY(QCoreApplication::installTranslator(&english));
    const QByteArray c = context.toUtf8();
    const QByteArray s = source.toUtf8();
    const QByteArray d = comment.toUtf8();
    // A null pointer stands for no disambiguation, so rows with an empty comment look up the entry
    // without one.
    const char* disambiguation = d.isEmpty() ? nullptr : d.constData();
    // The count both selects the plural form and replaces %n: "%n mins" with 1 becomes "1 min",
    // and with 5 "5 mins".
    QCOMPARE(QCoreApplication::translate(c, s, disambiguation, 1), one);
    QCOMPARE(QCoreApplication::translate(c, s, disambiguation, 5), five);
    // The translator has to be taken out before the next check, which expects the untranslated
    // text: "Send %n file(s)" with 1 then gives "Send 1 file(s)".
    QCoreApplication::removeTranslator(&english);
    // Without the catalog the source text shows.
    QCOMPARE(QCoreApplication::translate(c, s, disambiguation, 1),
             QString(source).replace("%n", "1"));
}

void TestTranslations::russianCatalogsAreFinished_data() {
    QTest::addColumn<QString>("catalog");
    QTest::newRow("client-desktop") << "client-desktop_ru_RU";
    QTest::newRow("_base") << "_base_ru_RU";
    QTest::newRow("nuvaro") << "nuvaro_ru_RU";
}

void TestTranslations::russianCatalogsAreFinished() {
    QFETCH(QString, catalog);
    QList<Message> messages;
    const QString error = readCatalog(sourceCatalog(catalog), &messages);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(!messages.isEmpty());
    QStringList faulty;
    for (const Message& message : messages) {
        // Russian has three plural forms.
        const int forms = message.numerus ? 3 : 1;
        // all_of is true for an empty list, so a message without any form passes this and the next
        // check. The comparison of the number of forms below is what catches it.
        const bool filled = std::all_of(message.forms.cbegin(), message.forms.cend(),
                                        [](const QString& form) { return !form.isEmpty(); });
        // A translation that drops or adds an argument loses it or shows "%1" on the screen.
        const bool samePlaces = std::all_of(
            message.forms.cbegin(), message.forms.cend(), [&message](const QString& form) {
                // Sets are compared, so a translation may reorder or repeat arguments: "%1 of %2"
                // and "%2: %1" agree, while a form lacking %2 does not. For plurals each form is
                // held to this, so each must keep %n if the source has it.
                return placeholders(form) == placeholders(message.source);
            });
        if (!message.finished || message.forms.size() != forms || !filled || !samePlaces) {
            faulty << describe(message);
        }
    }
    // A failing check leaves the test method at once. Collecting the faulty texts first lets the
    // loop go through the whole catalog.
    QCOMPARE(faulty, QStringList());
}

void TestTranslations::everyTextHasItsRussianAndPlurals() {
    // lupdate finds every translatable text of the code and QML as the catalogs' sources hold
    // them.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The scan writes a new file in the temporary directory, so the catalogs in the source tree
    // stay untouched and no earlier entries are merged in.
    const QString scan = dir.filePath(QStringLiteral("scan.ts"));
    QProcess lupdate;
    lupdate.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    lupdate.start(QStringLiteral(NUVARO_LUPDATE),
                  {QStringLiteral("-silent"), QStringLiteral("-recursive"),
                   QStringLiteral(NUVARO_SOURCE_DIR "/client-desktop/src"),
                   QStringLiteral(NUVARO_SOURCE_DIR "/qml"), QStringLiteral("-ts"), scan});
    // This is also false when lupdate could not be started, so the exit code below is read only
    // after a run that ended within two minutes.
    QVERIFY(lupdate.waitForFinished(120000));
    QCOMPARE(lupdate.exitCode(), 0);
    QList<Message> scanned;
    QString error = readCatalog(scan, &scanned);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Without this, a scan that found nothing would pass, as the loop over it would have nothing
    // to check.
    QVERIFY(!scanned.isEmpty());

    // The three Russian catalogs are merged, so a text may be translated in whichever of them
    // holds it. When a key occurs in more than one, insert replaces the earlier entry and the
    // catalog later in the list decides.
    QMap<MessageKey, Message> russian;
    for (const char* catalog : {"client-desktop_ru_RU", "_base_ru_RU", "nuvaro_ru_RU"}) {
        QList<Message> messages;
        error = readCatalog(sourceCatalog(QLatin1String(catalog)), &messages);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        for (const Message& message : messages) {
            russian.insert(keyOf(message), message);
        }
    }
    QList<Message> english;
    error = readCatalog(sourceCatalog(QStringLiteral("client-desktop_en_US")), &english);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QMap<MessageKey, Message> englishPlurals;
    for (const Message& message : english) {
        englishPlurals.insert(keyOf(message), message);
    }

    QStringList withoutRussian;
    QStringList withoutEnglishPlural;
    for (const Message& message : scanned) {
        const auto found = russian.constFind(keyOf(message));
        // The numerus flag has to agree too: a text that the code now uses with a count needs
        // plural forms, even if a plain translation under the same key is finished.
        if (found == russian.constEnd() || !found->finished || found->numerus != message.numerus) {
            withoutRussian << describe(message);
        }
        if (message.numerus) {
            const auto plural = englishPlurals.constFind(keyOf(message));
            // English has two forms, one for 1 and one for other counts. Plain texts are not
            // looked up here, as their source is already the English text.
            if (plural == englishPlurals.constEnd() || plural->forms.size() != 2 ||
                !plural->finished) {
                withoutEnglishPlural << describe(message);
            }
        }
    }
    QCOMPARE(withoutRussian, QStringList());
    QCOMPARE(withoutEnglishPlural, QStringList());
}

QTEST_GUILESS_MAIN(TestTranslations)
#include "tst_translations.moc"
