/*
 * Reads the resources back through Qt and checks them by content, not only by presence. The name
 * lists at the top feed the tests: a name is joined to a folder prefix and a suffix, loaded
 * through contentOf() or QImageReader, and compared as SVG text, as drawn pixels or as parsed
 * sound data. Many tests collect the offending names and compare the list at the end, so that one
 * run shows all of them. initTestCase() has to run before any path is read.
 */
#include <cmath>

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QVector>
#include <QXmlStreamReader>
#include <QtEndian>
#include <QtTest>

#include "client.h"

// The files compiled into the program: every file the user interface asks for by name exists
// at its resource path, the icon set draws in the one grey the icon server recolours, the
// sounds have their formats and lengths, and the fonts load as the QML host loads them.

namespace {

// The folders end in a slash because names are appended to them directly.
const QString kImages = QStringLiteral(":/qml/imports/com/desktop/target/images/");
const QString kFonts = QStringLiteral(":/qml/imports/com/desktop/target/fonts/");
const QString kSounds = QStringLiteral(":/qml/imports/com/desktop/target/sounds/");
const QString kControlImages = QStringLiteral(":/qml/imports/com/desktop/controls/images/");
// Compared as text, so the spelling counts: "#9598b0" would not be taken for this colour.
const QString kGrey = QStringLiteral("#9598B0");

// Stored with the "_light" variant suffix and asked for without it.
const char* const kIconSet =
    "add_20 add_24 add_48 addlink_20 arrowcircleleft_20 arrowcircleright_20 arrowdown_20 "
    "arrowdown_24 arrowleft_20 arrowleftdown_16 arrowleftup_16 arrowleftup_20 arrowleftup_24 "
    "arrowright_16 arrowright_20 arrowright_24 arrowsimpledown_14 arrowsimpledown_16 "
    "arrowsimpledown_20 arrowsimpledown_24 arrowsimpleleft_20 arrowsimpleleft_24 "
    "arrowsimpleright_14 arrowsimpleright_20 arrowsimpleright_24 arrowsimpleup_20 "
    "arrowsimpleup_24 arrowsquareright_14 arrowsquareright_20 arrowsquareright_24 "
    "arrowsquarerighttop_20 arrowup_16 arrowup_20 arrowup_24 attach_20 attach_24 "
    "attention_20 attention_24 audioplayer autodownloading_20 autodownloading_24 "
    "avanuvaro_48 avadiscover_48 avafavorites_48 blockuser_20 blockuser_24 bluetoothon_20 "
    "bluetoothon_24 bluetoothon_32 bold_20 callstatusin_48 callstatusout_48 "
    "changecodeword_24 changepassword_24 changepin_20 changepin_24 channel_20 channel_24 "
    "contacts_20 contacts_24 copy_20 copy_24 copyselect_20 createchannel_48 createchat_48 "
    "creategroup_48 cryptocontainer_20 cryptocontainer_24 cut_20 delete_20 delete_24 "
    "device_24 edit_20 edit_24 editlink_20 emoji_20 emoji_24 exit_16 exit_20 exit_24 exit_32 "
    "faceid_20 faceid_24 favourites_20 favourites_24 files_20 files_24 filesandmedia_20 "
    "filesandmedia_24 fillandroid_16 fillapple_16 fillarrowdown_14 fillarrowdown_20 "
    "fillarrowdown_24 fillarrowup_14 fillarrowup_20 fillarrowup_24 fillbackspace_20 "
    "fillbackspace_24 fillcall_20 fillcall_24 fillcall_32 fillcallend_20 fillcallend_24 "
    "fillcallend_32 fillcallincoming_20 fillcallincoming_24 fillcallincoming_32 "
    "fillcalloutgoing_20 fillcalloutgoing_24 fillcalloutgoing_32 fillfaceid_20 fillfaceid_24 "
    "fillfilter_20 fillfilter_24 filllinux_16 fillloud_20 fillloud_24 fillloud_32 "
    "fillloudoff_20 fillloudoff_24 fillmicrophone_20 fillmicrophone_24 fillmicrophone_32 "
    "fillmicrophonemute_20 fillmicrophonemute_24 fillmicrophonemute_32 fillpause_20 "
    "fillpause_24 fillpause_32 fillphoto_20 fillphoto_24 fillpin_14 fillpin_16 fillpin_20 "
    "fillplay_20 fillplay_24 fillplay_32 fillsend_20 fillsend_24 filltouchid_20 "
    "filltouchid_24 fillwin_16 fillwin_20 fillyes_20 fillyes_24 filter_20 filter_24 fonts_20 "
    "fonts_24 formatting_20 help_20 help_24 history_20 history_24 important_32 italic_20 "
    "keyboard_20 keyboard_24 leave_20 leave_24 link_20 link_24 markasread_20 mention_14 "
    "mention_20 mention_24 menu_20 menu_24 microphone_20 microphone_24 morehorizont_20 "
    "morehorizont_24 morevertical_20 morevertical_24 newchat_20 newchat_24 no_20 no_24 "
    "notificationoff_14 notificationoff_20 notificationon_20 notificationon_24 "
    "notificationssettings_24 ok_20 ok_24 password_20 password_24 paste_20 phone_20 phone_24 "
    "photo_20 photo_24 picktheme_20 picktheme_24 pin_20 pin_24 plus_20 plus_24 refresh_20 "
    "refresh_24 reply_20 rewindleft_20 rewindleft_24 rewindright_20 rewindright_24 saveas_20 "
    "search_16 search_20 search_24 searchmessage_20 searchmessage_24 searchuser_20 "
    "searchuser_24 secretchat_20 secretchat_24 security_20 security_24 selectall_20 send_20 "
    "send_24 settings_20 settings_24 statusdelivered_14 statuserror_14 statussent_14 "
    "support_20 support_24 test_20 tomessage_20 twofa_20 twofa_24 user_20 user_24 "
    "usercircle_20 usercircle_24 usercircle_48 users_20 users_24 yes_20 yes_24 ";

// Stored as named, in colours of their own.
const QStringList kPlainIcons = {"onboarding_1",    "onboarding_2",    "onboarding_3",
                                 "onboarding_4",    "traypanel_linux", "traypanel_mac",
                                 "traypanel_window"};
// Also in kIconSet, but drawn in colours of their own, so the checks for grey and for filled
// shapes leave them out.
const QStringList kAvatarIcons = {"avanuvaro_48", "avadiscover_48", "avafavorites_48"};

// Named by the theme's image catalogue besides the set.
const QStringList kAddedIcons = {"attachment-download_20",
                                 "busy_24",
                                 "chats_24",
                                 "share_24",
                                 "photo_42",
                                 "delete_42",
                                 "phone_42",
                                 "lock_180"};

// Drawn for recolouring through the icon server's gradients.
const QStringList kRecolourablePictures = {"call-background-1_210",
                                           "call-background-2_440",
                                           "call-background-3_352",
                                           "call-background-4_440",
                                           "no-blocked-contacts",
                                           "no-messages",
                                           "no-contacts",
                                           "no-files-and-media",
                                           "no-result",
                                           "empty-calls",
                                           "onboarding/secret-chats",
                                           "onboarding/encryption",
                                           "onboarding/privacy",
                                           "onboarding/security",
                                           "notification-pattern_100",
                                           "notification-position-monitor_326",
                                           "attachment-background_48"};

// These carry no rule about their colours; they have to exist and, like every SVG in the folder,
// be well-formed.
const QStringList kOtherPictures = {"app_icon",
                                    "private-chat",
                                    "linux-tray-icon",
                                    "osx-tray-icon",
                                    "windows-tray-icon",
                                    "update-banner",
                                    "importing-account-data",
                                    "cryptocontainer-banner",
                                    "no-photo-profile",
                                    "group",
                                    "contact-action-block",
                                    "clear-button",
                                    "arrow-blue-right",
                                    "arrow-green-right",
                                    "arrow-right-16-blue",
                                    "arrow-right-16-green",
                                    "arrowsquareright-14-light-blue",
                                    "arrowsquareright-14-light-green",
                                    "status-sending_14",
                                    "status-sending_42"};

QStringList iconSet() {
    // The list ends in a blank, which would give an empty name at its end if empty parts were
    // kept.
    return QString::fromLatin1(kIconSet).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

QByteArray contentOf(const QString& path) {
    QFile file(path);
    // A file that can't be opened and an empty one both give an empty array, so callers can treat
    // the two alike.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The colour literals ("#rgb" or "#rrggbb") a drawing names, as spelled.
QSet<QString> colourLiterals(const QByteArray& svg) {
    // The lookahead refuses longer words: for "#9598B0FF" neither the six-digit nor the
    // three-digit form matches. References such as "url(#3)" are too short to count as colours.
    static const QRegularExpression literal(
        QStringLiteral("#(?:[0-9A-Fa-f]{6}|[0-9A-Fa-f]{3})(?![0-9A-Za-z])"));
    QSet<QString> found;
    auto it = literal.globalMatch(QString::fromUtf8(svg));
    while (it.hasNext()) {
        // A set, so a colour used many times counts once, but two spellings of one colour count as
        // two.
        found.insert(it.next().captured());
    }
    return found;
}

bool wellFormed(const QByteArray& xml) {
    QXmlStreamReader reader(xml);
    // An error also ends the loop, as atEnd() turns true then, so the error has to be asked for
    // afterwards. Empty data ends too early and counts as broken.
    while (!reader.atEnd()) {
        reader.readNext();
    }
    return !reader.hasError();
}

struct WavFormat {
    int formatTag = 0;
    int channels = 0;
    int sampleRate = 0;
    int bitsPerSample = 0;
    // Stays -1 when no "data" chunk is found, which differs from an empty chunk. The other fields
    // stay 0 without a usable "fmt " chunk.
    qint64 dataBytes = -1;
};

WavFormat readWav(const QByteArray& data) {
    WavFormat format;
    // The header takes 12 bytes: "RIFF", a size that is not used here, and "WAVE". Anything else
    // returns the defaults, which the first comparison in sounds() refuses.
    if (data.size() < 12 || !data.startsWith("RIFF") || data.mid(8, 4) != "WAVE") {
        return format;
    }
    // Neither reader checks its bounds; the conditions around the calls have to make sure that the
    // bytes are there.
    const auto u16 = [&](int at) { return qFromLittleEndian<quint16>(data.constData() + at); };
    const auto u32 = [&](int at) { return qFromLittleEndian<quint32>(data.constData() + at); };
    int at = 12;
    // Walks from chunk to chunk, each starting with a four-letter name and a four-byte size.
    // Unknown chunks are stepped over, so their number and order don't matter.
    while (at + 8 <= data.size()) {
        const QByteArray id = data.mid(at, 4);
        const qint64 size = u32(at + 4);
        // The 24 bytes are the chunk's 8-byte header and the 16 bytes of its basic fields; the
        // last one read lies at offsets 22 and 23.
        if (id == "fmt " && size >= 16 && at + 24 <= data.size()) {
            format.formatTag = u16(at + 8);
            format.channels = u16(at + 10);
            format.sampleRate = int(u32(at + 12));
            format.bitsPerSample = u16(at + 22);
        } else if (id == "data") {
            // The stated size is cut to the bytes that are present, so a truncated file shows up
            // as a shorter sound and not with its claimed length.
            format.dataBytes = qMin<qint64>(size, data.size() - at - 8);
        }
        // Chunks are padded to an even length, and the pad byte is not part of the size: a chunk
        // of 5 bytes moves the position by 8 + 5 + 1 = 14.
        at += 8 + int(size) + int(size & 1);
    }
    return format;
}

}  // namespace

class TestResources : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void namedFilesExist_data();
    void namedFilesExist();
    void iconSetDrawsInTheThemedGrey();
    void addedIconsDrawInTheThemedGrey();
    void iconsOfDifferentMeaningDiffer();
    void iconsKeepTheirMarks();
    void dotsLieAsNamed_data();
    void dotsLieAsNamed();
    void colourKeysNameTheGrey();
    void recolourablePicturesUseGradients();
    void drawingsAreWellFormed();
    void activityMarkIsAnimated();
    void controlImagesHaveDoubleResolution();
    void sounds_data();
    void sounds();
    void fontsLoadAsTheHostLoadsThem();
};

void TestResources::initTestCase() {
    Client::initResources();
}

void TestResources::namedFilesExist_data() {
    // One row holds a whole group of paths, so a failure names the group and the run goes on with
    // the next one.
    QTest::addColumn<QStringList>("paths");
    QStringList fonts;
    for (const char* name :
         {"Lato-Regular.ttf", "Lato-Italic.ttf", "Lato-Medium.ttf", "Lato-MediumItalic.ttf",
          "Lato-Bold.ttf", "Lato-BoldItalic.ttf", "Comfortaa-Bold.ttf"}) {
        fonts << kFonts + QLatin1String(name);
    }
    QTest::newRow("fonts") << fonts;
    QStringList sounds;
    for (const char* name :
         {"notification", "ringing", "dialing", "reconnecting", "ending", "busy"}) {
        sounds << kSounds + QLatin1String(name) + QStringLiteral(".wav");
    }
    QTest::newRow("sounds") << sounds;
    QStringList pictures;
    for (const QString& name : kRecolourablePictures + kOtherPictures) {
        pictures << kImages + name + QStringLiteral(".svg");
    }
    pictures << kImages + QStringLiteral("activity_active.gif");
    // 17 recolourable pictures, 20 others and the animation. The count catches a name dropped from
    // a list, which no check for existence could notice.
    QCOMPARE(pictures.size(), 38);
    QTest::newRow("pictures") << pictures;
    QStringList controls;
    for (const char* name :
         {"back.png", "back@2x.png", "check.png", "check@2x.png", "clear_button.svg",
          "clear_button_hovered.svg", "close.svg", "green-check-icon.svg", "inline-error.svg",
          "red-cross-icon.svg", "search-content.svg"}) {
        controls << kControlImages + QLatin1String(name);
    }
    QTest::newRow("controls' images") << controls;
    QStringList catalogs;
    // Three catalogues in two languages give six paths, such as ":/i18n/_base_en_US.qm".
    for (const char* catalog : {"client-desktop", "_base", "nuvaro"}) {
        for (const char* locale : {"en_US", "ru_RU"}) {
            catalogs << QStringLiteral(":/i18n/%1_%2.qm")
                            .arg(QLatin1String(catalog), QLatin1String(locale));
        }
    }
    QTest::newRow("catalogs") << catalogs;
    QTest::newRow("colour keys") << QStringList{kImages + QStringLiteral("keys.json")};
}

void TestResources::namedFilesExist() {
    QFETCH(QStringList, paths);
    QStringList missing;
    for (const QString& path : paths) {
        if (!QFile::exists(path)) {
            missing << path;
        }
    }
    QCOMPARE(missing, QStringList());
}

void TestResources::iconSetDrawsInTheThemedGrey() {
    const QStringList set = iconSet();
    // 241 names in the set and 7 plain ones.
    QCOMPARE(set.size() + kPlainIcons.size(), 248);
    QStringList missing;
    QStringList greyOnly;
    QStringList notSvg;
    for (const QString& name : set + kPlainIcons) {
        // Decides the file's name: "add_20" is read from "add_20_light.svg", "onboarding_1" from
        // "onboarding_1.svg".
        const bool plain = kPlainIcons.contains(name);
        const QByteArray svg =
            contentOf(kImages + name + (plain ? QString() : QStringLiteral("_light")) + ".svg");
        if (svg.isEmpty()) {
            missing << name;
            // Skips the other checks, so that a missing file is not also reported as no SVG.
            continue;
        }
        // The icon server recolours only data that begins so.
        if (!svg.startsWith("<svg")) {
            notSvg << name;
        }
        // Equality asks for both: the grey is named and no other colour is. A drawing without any
        // colour literal does not pass.
        if (colourLiterals(svg) == QSet<QString>{kGrey}) {
            greyOnly << name;
        }
    }
    QCOMPARE(missing, QStringList());
    QCOMPARE(notSvg, QStringList());
    // The 241 names of the set without the 3 avatar icons.
    QCOMPARE(greyOnly.size(), 238);
    QStringList others = set + kPlainIcons;
    for (const QString& name : greyOnly) {
        // What remains are the drawings that are not purely grey. They must be exactly the known
        // exceptions, so an icon that gains or loses its own colours is noticed either way. Both
        // lists are sorted because only their contents matter.
        others.removeOne(name);
    }
    others.sort();
    QStringList expected = kPlainIcons + kAvatarIcons;
    expected.sort();
    QCOMPARE(others, expected);
}

void TestResources::addedIconsDrawInTheThemedGrey() {
    for (const QString& name : kAddedIcons) {
        const QByteArray svg = contentOf(kImages + name + QStringLiteral("_light.svg"));
        QVERIFY2(svg.startsWith("<svg"), qPrintable(name));
        // Checked apart from the set, so these names don't change the counts held there.
        QCOMPARE(colourLiterals(svg), QSet<QString>{kGrey});
    }
}

// The motif of an icon's name ("fillcall" of "fillcall_24"), with the motifs that mean the same
// thing (a filled form, a plain and a simple arrow, the directions of a call) taken as one.
QString meaningOf(const QString& name) {
    // Keys and values are motifs as they stand after the two rewrites below, without "fill" and
    // with "arrow" for "arrowsimple". The table is looked up once, so a value must be the final
    // name and not another key.
    static const QHash<QString, QString> same = {
        {QStringLiteral("plus"), QStringLiteral("add")},
        {QStringLiteral("newchat"), QStringLiteral("createchat")},
        {QStringLiteral("reply"), QStringLiteral("arrowsquarerighttop")},
        {QStringLiteral("phone"), QStringLiteral("call")},
        {QStringLiteral("searchmessage"), QStringLiteral("search")},
        {QStringLiteral("searchuser"), QStringLiteral("search")},
        {QStringLiteral("arrowleftdown"), QStringLiteral("callincoming")},
        {QStringLiteral("callstatusin"), QStringLiteral("callincoming")},
        {QStringLiteral("arrowleftup"), QStringLiteral("calloutgoing")},
        {QStringLiteral("callstatusout"), QStringLiteral("calloutgoing")},
    };
    // "fillcallincoming_24" becomes "callincoming", and so does "arrowleftdown_16" through the
    // table, so the two may share a drawing. "arrowsimpleup_20" becomes "arrowup".
    QString motif = name.section(QLatin1Char('_'), 0, 0);
    // Names such as "files" and "filter" don't start with "fill" and keep their letters.
    if (motif.startsWith(QLatin1String("fill"))) motif = motif.mid(4);
    motif.replace(QLatin1String("arrowsimple"), QLatin1String("arrow"));
    return same.value(motif, motif);
}

// The icon's coverage drawn at one size and softened, so that the same picture taken from two of
// the set's grids compares as alike.
QVector<double> coverageOf(const QString& path) {
    constexpr int kSide = 24;
    QImageReader reader(path);
    // Set before reading, so that the drawing is rendered at this size from the start and not
    // scaled as pixels afterwards.
    reader.setScaledSize(QSize(kSide, kSide));
    const QImage image = reader.read().convertToFormat(QImage::Format_ARGB32);
    QVector<double> coverage(kSide * kSide, 0);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            double sum = 0;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    // Only the alpha counts, so colour has no influence. Neighbours beyond the
                    // edge add nothing.
                    if (image.valid(x + dx, y + dy)) sum += qAlpha(image.pixel(x + dx, y + dy));
                }
            }
            // Always divided by 9, also at the edge: an opaque corner with opaque neighbours has 4
            // valid pixels and gives 255 * 4 / 9, about 113. The softening lets outlines that are
            // shifted by a fraction of a pixel still overlap.
            coverage[y * kSide + x] = sum / 9;
        }
    }
    return coverage;
}

// The correlation of two coverages: near 1 for one picture, lower for two.
double likeness(const QVector<double>& a, const QVector<double>& b) {
    // Both must have the same length, as a's size is used for both; coverageOf() always gives 24 *
    // 24 values.
    const int n = a.size();
    double ma = 0, mb = 0;
    for (int i = 0; i < n; ++i) {
        // Subtracting the means makes the measure compare where the ink lies and not how much
        // there is.
        ma += a[i] / n;
        mb += b[i] / n;
    }
    double ab = 0, aa = 0, bb = 0;
    for (int i = 0; i < n; ++i) {
        // For {0, 2} and {2, 0} both means are 1, ab is -2 and aa and bb are 2, so the result is
        // -2 / 2 = -1: opposite pictures.
        ab += (a[i] - ma) * (b[i] - mb);
        aa += (a[i] - ma) * (a[i] - ma);
        bb += (b[i] - mb) * (b[i] - mb);
    }
    // A coverage without any variation, such as that of an unreadable picture, would divide by
    // zero. It counts as alike, so the pairwise check below fails on it instead of passing.
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 1;
}

void TestResources::iconsOfDifferentMeaningDiffer() {
    // No two motifs of different meaning share a drawing (the set names one picture many ways).
    QHash<QByteArray, QStringList> byDrawing;
    for (const QString& name : iconSet()) {
        const QByteArray svg = contentOf(kImages + name + QStringLiteral("_light.svg"));
        // The key leaves out the opening tag, so the same shapes are found even when their size or
        // viewBox differs. Files that can't be read share the empty key and are reported together.
        byDrawing[svg.mid(svg.indexOf('>') + 1)] << name;
    }
    QStringList shared;
    for (const QStringList& names : qAsConst(byDrawing)) {
        QSet<QString> meanings;
        for (const QString& name : names) meanings.insert(meaningOf(name));
        // Several names for one drawing are fine as long as meaningOf() gives them one meaning:
        // "plus_20" and "add_20" both mean "add".
        if (meanings.size() > 1) shared << names.join(QLatin1Char('='));
    }
    shared.sort();
    QVERIFY2(shared.isEmpty(), qPrintable(shared.join(QLatin1Char(' '))));

    // A sent, a delivered and a read message show three pictures, whichever grid each comes from.
    const QStringList status{"statussent_14", "ok_20", "statusdelivered_14"};
    QVector<QVector<double>> coverages;
    for (const QString& name : status) {
        coverages << coverageOf(kImages + name + QStringLiteral("_light.svg"));
    }
    for (int i = 0; i < status.size(); ++i) {
        // Starts at i + 1, so each of the three pairs is compared once and no picture with itself.
        for (int j = i + 1; j < status.size(); ++j) {
            const double like = likeness(coverages[i], coverages[j]);
            QVERIFY2(like < 0.8, qPrintable(QStringLiteral("%1 and %2 look alike (%3)")
                                                .arg(status[i], status[j]).arg(like)));
        }
    }
    // The measure itself: one tick from two grids is alike.
    QVERIFY(likeness(coverages[0], coverageOf(kImages + QStringLiteral("yes_20_light.svg"))) > 0.8);
}

// An emblem's marks are white on a coloured ground: recoloured into one colour with its ground,
// the tick of "ok" or the sign of "important" became a filled square. And a drawing from a grid
// of another size keeps its own units unless it has a viewBox: cut off, or in a corner.
void TestResources::iconsKeepTheirMarks() {
    QStringList filled;
    QStringList unscaled;
    for (const QString& name : iconSet() + kAddedIcons) {
        // These have a coloured ground by design, so their coverage says nothing about a lost
        // mark.
        if (kAvatarIcons.contains(name)) continue;
        const QString path = kImages + name + QStringLiteral("_light.svg");
        if (!contentOf(path).contains("viewBox=")) unscaled << name;
        // No size is set here, so the icon is measured at the size it states itself.
        QImageReader reader(path);
        const QImage image = reader.read().convertToFormat(QImage::Format_ARGB32);
        QVERIFY2(!image.isNull(), qPrintable(name));
        double alpha = 0;
        for (int y = 0; y < image.height(); ++y) {
            // Each pixel adds its opacity from 0 to 1, so the sum is the covered area in pixels
            // and half-transparent edges count in part.
            for (int x = 0; x < image.width(); ++x) alpha += qAlpha(image.pixel(x, y)) / 255.0;
        }
        // For a 20 x 20 icon the limit is 280 of 400 pixels. A solid disc across the whole grid
        // covers about 314 and is caught, just as a filled square is.
        if (alpha > 0.7 * image.width() * image.height()) filled << name;
    }
    QCOMPARE(filled, QStringList());
    QCOMPARE(unscaled, QStringList());
}

void TestResources::dotsLieAsNamed_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("horizontal");
    QTest::newRow("morehorizont_20") << "morehorizont_20" << true;
    QTest::newRow("morehorizont_24") << "morehorizont_24" << true;
    QTest::newRow("morevertical_20") << "morevertical_20" << false;
    QTest::newRow("morevertical_24") << "morevertical_24" << false;
}

// The "more" buttons' dots run the way their names say, in one line: a set's menu icon that
// opens to the right drew a fourth dot beside the middle one.
void TestResources::dotsLieAsNamed() {
    QFETCH(QString, name);
    QFETCH(bool, horizontal);
    QImageReader reader(kImages + name + QStringLiteral("_light.svg"));
    // Drawn larger than the icon's own grid, so that the dots span enough pixels for the box
    // around them to be measured well.
    reader.setScaledSize(QSize(96, 96));
    const QImage image = reader.read().convertToFormat(QImage::Format_ARGB32);
    QVERIFY(!image.isNull());
    QRect drawn;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Grows the box around every pixel that is more than half opaque; fainter edge pixels
            // are left out. The empty rectangle at the start adds nothing to the union.
            if (qAlpha(image.pixel(x, y)) > 128) drawn |= QRect(x, y, 1, 1);
        }
    }
    // Length in the direction the name states, and thickness at right angles to it.
    const int along = horizontal ? drawn.width() : drawn.height();
    const int across = horizontal ? drawn.height() : drawn.width();
    // Dots in one line give a long, thin box: 60 x 12 passes, as 60 >= 36. A further dot beside
    // the line thickens the box, and a row running the other way swaps the two sides, so both
    // fail.
    QVERIFY2(along >= 3 * across,
             qPrintable(QStringLiteral("%1 x %2").arg(drawn.width()).arg(drawn.height())));
}

void TestResources::colourKeysNameTheGrey() {
    QJsonParseError error;
    const QJsonDocument keys =
        QJsonDocument::fromJson(contentOf(kImages + QStringLiteral("keys.json")), &error);
    // Compared before the contents, because a document that failed to parse would only show up as
    // a missing object.
    QCOMPARE(error.error, QJsonParseError::NoError);
    QVERIFY(keys.isObject());
    QCOMPARE(keys.object().size(), 1);
    // The value has to be a JSON string: for a number toString() gives an empty string. The key is
    // found only in the exact spelling of kGrey.
    QCOMPARE(keys.object().value(kGrey).toString(), QStringLiteral("3"));
}

void TestResources::recolourablePicturesUseGradients() {
    // Captures the number in references such as "url(#3)"; ids with letters are not matched.
    static const QRegularExpression gradient(QStringLiteral("url\\(#([0-9]+)\\)"));
    for (const QString& name : kRecolourablePictures) {
        const QByteArray svg = contentOf(kImages + name + QStringLiteral(".svg"));
        QVERIFY2(svg.startsWith("<svg"), qPrintable(name));
        // A fixed colour would stay as it is whatever the gradients become, so none may be named.
        QVERIFY2(colourLiterals(svg).isEmpty(), qPrintable(name));
        auto it = gradient.globalMatch(QString::fromUtf8(svg));
        // At least one reference is required, since a picture with neither colours nor gradients
        // would pass the other checks.
        QVERIFY2(it.hasNext(), qPrintable(name));
        while (it.hasNext()) {
            const int id = it.next().captured(1).toInt();
            // Ids from 1 to 9 are allowed. A number too large for an int converts to 0 and is
            // refused as well.
            QVERIFY2(id >= 1 && id <= 9, qPrintable(name));
        }
    }
}

void TestResources::drawingsAreWellFormed() {
    QStringList broken;
    for (const QString& folder :
         {kImages, kImages + QStringLiteral("onboarding/"), kControlImages}) {
        // Lists one folder without its subfolders, which is why "onboarding/" is named on its own.
        // Working from the folder also covers drawings that none of the lists name.
        const QStringList files = QDir(folder).entryList({QStringLiteral("*.svg")}, QDir::Files);
        // An empty listing would mean a wrong path, and the test would pass without having read
        // anything.
        QVERIFY(!files.isEmpty());
        for (const QString& file : files) {
            if (!wellFormed(contentOf(folder + file))) {
                broken << folder + file;
            }
        }
    }
    QCOMPARE(broken, QStringList());
}

void TestResources::activityMarkIsAnimated() {
    QImageReader reader(kImages + QStringLiteral("activity_active.gif"));
    QCOMPARE(reader.format(), QByteArray("gif"));
    QVERIFY(reader.supportsAnimation());
    // A GIF of a single picture has the right format but would stand still.
    QVERIFY(reader.imageCount() > 1);
    int frames = 0;
    while (reader.canRead()) {
        // Every read() moves on to the next frame, so each one is really decoded, and a damaged
        // later frame is found too.
        QVERIFY2(!reader.read().isNull(), qPrintable(reader.errorString()));
        ++frames;
    }
    // Fails if reading stopped before the stated number of frames.
    QCOMPARE(frames, reader.imageCount());
}

void TestResources::controlImagesHaveDoubleResolution() {
    for (const char* name : {"back", "check"}) {
        const QImage single(kControlImages + QLatin1String(name) + QStringLiteral(".png"));
        const QImage twice(kControlImages + QLatin1String(name) + QStringLiteral("@2x.png"));
        QVERIFY(!single.isNull() && !twice.isNull());
        // Qt takes the "@2x" file on dense screens in place of the plain one and treats it as the
        // same picture at twice the density, so any other ratio would change its size on screen.
        QCOMPARE(twice.size(), single.size() * 2);
        QVERIFY(single.hasAlphaChannel());
    }
}

void TestResources::sounds_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("bits");
    // The expected length, held to within ten milliseconds by sounds().
    QTest::addColumn<double>("seconds");
    QTest::newRow("notification") << "notification.wav" << 24 << 1.00;
    QTest::newRow("ringing") << "ringing.wav" << 16 << 12.64;
    QTest::newRow("dialing") << "dialing.wav" << 16 << 3.85;
    QTest::newRow("reconnecting") << "reconnecting.wav" << 16 << 11.42;
    QTest::newRow("ending") << "ending.wav" << 16 << 3.06;
    QTest::newRow("busy") << "busy.wav" << 16 << 3.06;
}

void TestResources::sounds() {
    QFETCH(QString, name);
    QFETCH(int, bits);
    QFETCH(double, seconds);
    // A file that is missing or not a WAV gives zeros here and fails at the next line, before
    // anything is divided by these fields.
    const WavFormat format = readWav(contentOf(kSounds + name));
    QCOMPARE(format.formatTag, 1);  // uncompressed PCM
    QCOMPARE(format.channels, 2);
    QCOMPARE(format.sampleRate, 44100);
    QCOMPARE(format.bitsPerSample, bits);
    QVERIFY(format.dataBytes > 0);
    // One sample for each channel: 2 * 16 / 8 = 4 bytes, or 2 * 24 / 8 = 6 bytes for the
    // notification.
    const int frameBytes = format.channels * bits / 8;
    // A rest would mean that the data breaks off in the middle of a frame.
    QCOMPARE(format.dataBytes % frameBytes, 0);
    // One second at 44100 frames of 6 bytes takes 264600 bytes. The length comes from the data
    // itself, not from a duration stated in the file.
    const double length = double(format.dataBytes / frameBytes) / format.sampleRate;
    // Ten milliseconds are 441 frames, enough for the expected values being rounded to hundredths.
    QVERIFY2(qAbs(length - seconds) <= 0.010, qPrintable(QString::number(length)));
}

void TestResources::fontsLoadAsTheHostLoadsThem() {
    // Every ".ttf" file, then every ".otf" file of the folder.
    const QDir folder(kFonts);
    QStringList files = folder.entryList({QStringLiteral("*.ttf")}, QDir::Files, QDir::Name);
    files += folder.entryList({QStringLiteral("*.otf")}, QDir::Files, QDir::Name);
    QMap<QString, QStringList> familiesByFile;
    for (const QString& file : files) {
        // Gives -1 for a file that Qt can't load. The fonts stay registered for the process, which
        // the style checks at the end need.
        const int id = QFontDatabase::addApplicationFont(folder.filePath(file));
        QVERIFY2(id >= 0, qPrintable(file));
        familiesByFile.insert(file, QFontDatabase::applicationFontFamilies(id));
    }
    // Qt names the medium pair by its typographic family.
    const QStringList lato = {QStringLiteral("Lato")};
    const QStringList latoMedium = lato;
    QMap<QString, QStringList> expected;
    expected.insert(QStringLiteral("Lato-Regular.ttf"), lato);
    expected.insert(QStringLiteral("Lato-Italic.ttf"), lato);
    expected.insert(QStringLiteral("Lato-Bold.ttf"), lato);
    expected.insert(QStringLiteral("Lato-BoldItalic.ttf"), lato);
    expected.insert(QStringLiteral("Lato-Medium.ttf"), latoMedium);
    expected.insert(QStringLiteral("Lato-MediumItalic.ttf"), latoMedium);
    expected.insert(QStringLiteral("Comfortaa-Bold.ttf"), {QStringLiteral("Comfortaa")});
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        // Compared file by file first, so that a wrong family name is seen with its values.
        QCOMPARE(familiesByFile.value(it.key()), it.value());
    }
    // Finds fonts in the folder that are not expected. Both maps sort their keys, so the loading
    // order has no effect.
    QCOMPARE(familiesByFile.keys(), expected.keys());

    QFontDatabase database;
    const QStringList styles = database.styles(QStringLiteral("Lato"));
    for (const char* style :
         {"Regular", "Italic", "Medium", "Medium Italic", "Bold", "Bold Italic"}) {
        // All six files share the family "Lato", so only the style names tell them apart; a
        // missing one would leave its text drawn with another face.
        QVERIFY2(styles.contains(QLatin1String(style)), style);
    }
    // The style's name alone would not do: a font asked for by weight finds the medium face only
    // if the database holds it with that weight.
    QCOMPARE(database.weight(QStringLiteral("Lato"), QStringLiteral("Medium")), int(QFont::Medium));
    QVERIFY(database.bold(QStringLiteral("Comfortaa"), QStringLiteral("Bold")));
}

// Fonts need a GUI application object, which this macro creates, unlike the variant without an
// application.
QTEST_MAIN(TestResources)
#include "tst_resources.moc"
