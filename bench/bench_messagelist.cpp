// Scrolling the message list against a plain list, side by side in one run on an X display:
//   messages: 5000 text rows (one and two lines, alternating) in the chat's message list with
//             its row host and text delegates, its cache buffer as the chat has it;
//   plain:    a ListView of 5000 rectangles of the same heights.
// Each list scrolls at a fixed 3000 pixels a second for 5 s, driven frame by frame, starting as
// a user's scrolling does (the list stops keeping a row in place); the time of each frame (from
// the end of the animations to the swap: polish, sync and render on the basic render loop) is
// kept, with the processor time the frame took this thread beside it, and the number of rows the
// list has built. The two lists take turns for 3 rounds; the best 95th percentile of each
// counts, so that a busy machine weighs less.
//
//   bench_messagelist [media] [rounds (3)]
//
// With "media" the rows are a chat full of media instead, in a cycle of eight: a large
// landscape picture and a large portrait one, fetched; a portrait picture still to download
// (its blurred thumbnail and the download button); a small picture; a voice message with its
// wave; a file with its thumbnail; a link card with its picture; a text. Every row has pictures
// of its own (distinct URLs of a few files), as a chat's pictures are, so that none is read from
// the image cache another row filled; the plain list takes the heights of the eight kinds.
//
// After each message-list round the process's resident size is printed, and its growth from the
// first such round to the last: the same rows scrolled again should not grow it. It is read as
// the process stands between a user's scrolls, once the program's trimmer, a quarter of a second
// after the last frame, gave the heap's free pages back; the size at the end of each round, before
// that, is printed too. Beside it, the
// heap the program holds (the malloc arenas' bytes in use) and the free space the arenas keep:
// when the first stays flat while the resident size grows, the growth is free space the
// allocator keeps, not rows kept.
//
// After each message-list round the frames the window draws in the second after the scroll
// stopped are counted too: with nothing moving on screen there should be none beyond what
// settles (the rows dropping their scrolling textures, pictures still decoding).
//
// Without a display the program runs itself again under xvfb-run. The ratio is the message
// list's 95th-percentile frame time over the plain list's (lower is better); the goal is at
// most 2.

#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <QAbstractListModel>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlNetworkAccessManagerFactory>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "appaccessmanager.h"
#include "client.h"
#include "clientfeatures.h"
#include "design.h"
#include "entries/messageentry.h"
#include "platform/memorytrimmer.h"
#include "ui/uiservice_qml.h"

namespace {

constexpr int kRows = 5000;
constexpr int kSeconds = 5;
constexpr double kVelocity = 3000;
constexpr int kDefaultRounds = 3;

// The pictures of the media rows, written once into a folder of the run.
struct MediaFiles {
    QUrl landscape;
    QUrl portrait;
    QUrl small;
    QUrl landscapeThumbnail;
    QUrl portraitThumbnail;
    QUrl card;
};

QUrl writePicture(const QTemporaryDir& dir, const QString& name, QSize size) {
    QImage picture(size, QImage::Format_RGB32);
    QPainter painter(&picture);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, Qt::darkBlue);
    gradient.setColorAt(1, Qt::yellow);
    painter.fillRect(picture.rect(), gradient);
    painter.fillRect(size.width() / 4, size.height() / 4, size.width() / 2, size.height() / 2,
                     Qt::darkRed);
    painter.end();
    const QString path = dir.filePath(name);
    return picture.save(path) ? QUrl::fromLocalFile(path) : QUrl();
}

// A file of the folder under a name of the row's own: the image cache keys on the whole URL,
// and a local file's query is not part of its path.
QUrl ofRow(QUrl url, int row) {
    url.setQuery(QStringLiteral("row=%1").arg(row));
    return url;
}

constexpr int kMediaKinds = 8;

// The rows of a chat as the list reads them: the message list's role names and the paging
// calls, with every page already in.
class Rows : public QAbstractListModel {
    Q_OBJECT
public:
    explicit Rows(const MediaFiles* media) : media_(media) {}
    int kinds() const { return media_ ? kMediaKinds : 2; }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : kRows;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        const int row = index.row();
        if (media_ && row % kMediaKinds != kMediaKinds - 1) {
            switch (role) {
                case 0:
                    return int(mediaType(row));
                case 11:
                    return mediaContent(row);
                case 19:
                    return mediaImageSize(row);
                default:
                    break;
            }
        }
        switch (role) {
            case 0: return int(MessageEntry::Text);
            case 1: return qlonglong(row + 1);
            case 2: return qlonglong(7);
            case 3: return QDate(2026, 1, 1);
            case 4: return QDateTime(QDate(2026, 1, 1), QTime(9, 0)).addSecs(row * 60);
            case 5: return int(row % 3 == 0 ? MessageEntry::Outgoing : MessageEntry::Incoming);
            case 6: return int(MessageEntry::StatusDelivered);
            case 11: {
                const QString text = row % 2 == 0
                    ? QStringLiteral("Row %1: a short line").arg(row)
                    : QStringLiteral("Row %1: a longer message that takes two lines in the "
                                     "bubble of a list this wide, with some more words")
                          .arg(row);
                return QVariantMap{{QStringLiteral("text"), text},
                                   {QStringLiteral("textPreview"), text},
                                   {QStringLiteral("textOriginal"), text}};
            }
            default: return QVariant();
        }
    }
    QHash<int, QByteArray> roleNames() const override {
        return {{0, "type"},           {1, "identificator"}, {2, "senderIdentificator"},
                {3, "date"},           {4, "dateTime"},      {5, "direction"},
                {6, "deliveryStatus"}, {11, "content"},      {18, "replyMessageId"},
                {19, "imageSize"}};
    }
    Q_INVOKABLE bool canFetchPrevious() const { return false; }
    Q_INVOKABLE bool canFetchNext() const { return false; }
    Q_INVOKABLE QDate getDate(int) const { return QDate(2026, 1, 1); }
public slots:
    void fetchPrevious() {}
    void fetchNext() {}
    void fetchNextOtherwisePrevious() {}

private:
    static MessageEntry::Type mediaType(int row) {
        switch (row % kMediaKinds) {
            case 4:
                return MessageEntry::Voice;
            case 5:
                return MessageEntry::Attachment;
            case 6:
                return MessageEntry::TextWithPreview;
            default:
                return MessageEntry::Image;
        }
    }
    static QSize mediaImageSize(int row) {
        switch (row % kMediaKinds) {
            case 0:
                return QSize(2400, 1600);
            case 1:
            case 2:
                return QSize(1200, 1800);
            case 3:
                return QSize(120, 90);
            default:
                return QSize(-1, -1);
        }
    }
    QVariantMap mediaContent(int row) const {
        const QString name = QStringLiteral("IMG_%1.jpg").arg(row);
        QVariantMap content{
            {QStringLiteral("fileName"), name},
            {QStringLiteral("fileSize"), qlonglong(1500000 + row)},
            {QStringLiteral("fileContentState"), int(MessageEntry::ContentAvailable)},
            {QStringLiteral("text"), QString()},
            {QStringLiteral("textPreview"), QString()}};
        switch (row % kMediaKinds) {
            case 0:
                content.insert(QStringLiteral("thumbnailUrl"),
                               ofRow(media_->landscapeThumbnail, row));
                content.insert(QStringLiteral("imageUrl"), ofRow(media_->landscape, row));
                break;
            case 1:
                content.insert(QStringLiteral("thumbnailUrl"),
                               ofRow(media_->portraitThumbnail, row));
                content.insert(QStringLiteral("imageUrl"), ofRow(media_->portrait, row));
                break;
            case 2:
                content.insert(QStringLiteral("thumbnailUrl"),
                               ofRow(media_->portraitThumbnail, row));
                content.insert(QStringLiteral("fileContentState"),
                               int(MessageEntry::ContentAvailableForDownload));
                break;
            case 3:
                content.insert(QStringLiteral("imageUrl"), ofRow(media_->small, row));
                break;
            case 4: {
                QVariantList levels;
                for (int n = 0; n < 64; ++n) levels.append((row * 7 + n * 13) % 100);
                content.insert(QStringLiteral("levels"), levels);
                content.insert(QStringLiteral("duration"), qlonglong(12000 + row));
                content.insert(QStringLiteral("state"), 1);  // stopped
                content.insert(QStringLiteral("text"), QStringLiteral("Voice message"));
                break;
            }
            case 5:
                content.insert(QStringLiteral("fileName"),
                               QStringLiteral("report %1.pdf").arg(row));
                content.insert(QStringLiteral("thumbnailUrl"),
                               ofRow(media_->landscapeThumbnail, row));
                break;
            case 6:
                content = {
                    {QStringLiteral("url"), QStringLiteral("https://example.org/%1").arg(row)},
                    {QStringLiteral("title"), QStringLiteral("A page %1").arg(row)},
                    {QStringLiteral("descriptionText"),
                     QStringLiteral("What the page says about itself, in a line or two")},
                    {QStringLiteral("imageWidth"), 1200},
                    {QStringLiteral("imageHeight"), 628},
                    // The card's picture as the thumbnail the page gave: the page's
                    // own is fetched from the network.
                    {QStringLiteral("thumbnailUrl"), ofRow(media_->card, row).toString()},
                    {QStringLiteral("textOriginal"),
                     QStringLiteral("https://example.org/%1").arg(row)}};
                break;
            default:
                break;
        }
        return content;
    }

    const MediaFiles* media_;
};

const QByteArray kWindow = R"(
import QtQuick 2.15
import QtQuick.Window 2.12
import com.desktop.project 1.0
import "qrc:/qml/MainWindow/ChatList"

Window {
    width: 700
    height: 800
    visible: true
    property int which: 0
    property var heights: [0]
    readonly property Item list: which === 0 ? messages : plain

    QtObject {
        id: stubPane
        property bool groupChat: false
        property bool wideMode: false
        property bool selectionMode: false
        property var contactInfo: null
        property var centeredMessage: 0
        property var chatPresenter: null
        function openMessageLink(link, id) {}
        function setReadMessageStatus(id) {}
    }

    MessageListView {
        id: messages
        anchors.fill: parent
        visible: which === 0
        model: rows
        delegate: MessageRowHost {
            pane: stubPane
            listView: ListView.view
            modelData: model
            messagePosition: index
        }
    }

    ListView {
        id: plain
        anchors.fill: parent
        visible: which === 1
        spacing: messages.spacing
        model: which === 1 ? rows.rowCount() : 0
        delegate: Rectangle {
            width: plain.width
            height: heights[index % heights.length]
            color: index % 3 === 0 ? "#d8f0d8" : "#eef0f4"
        }
    }
}
)";

// The themed icons, as the program serves them.
class IconServer : public QQmlNetworkAccessManagerFactory {
public:
    explicit IconServer(Design* design) : design_(design) {}
    QNetworkAccessManager* create(QObject* parent) override {
        return new AppAccessManager(design_, parent);
    }

private:
    Design* design_;
};

// The time this thread has run: beside the frame's time, what the frame cost this thread
// (the rasteriser's threads and the X server not counted).
// What the program's event loop does in one turn: processEvents alone never deletes what the
// list released with deleteLater outside a running loop, so the rows it drops piled up here.
void spin(int milliseconds) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, milliseconds);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The process's resident size in MiB, from /proc; -1 when unreadable.
double residentMiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    }
    return -1;
}

double heapInUseMiB() {
    return mallinfo2().uordblks / 1048576.0;
}

// Free space inside the heap that the allocator keeps for reuse (and that counts as resident
// once touched): what fragmentation adds beyond the heap in use.
double heapFreeMiB() {
    return mallinfo2().fordblks / 1048576.0;
}

qint64 threadCpuNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

double percentile95(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(values.size() * 0.95))];
}

struct Run {
    double p95 = 0;
    double cpuP95 = 0;
    int frames = 0;
    int built = 0;
};

QQuickItem* contentOf(QQuickItem* list) {
    return qvariant_cast<QQuickItem*>(list->property("contentItem"));
}

Run scroll(QQuickWindow* window, QQuickItem* list) {
    std::vector<double> frames;
    std::vector<double> cpuFrames;
    QElapsedTimer clock;
    qint64 frameStart = -1;
    qint64 cpuStart = -1;
    // Counted once a frame, after the frame: reading a property by name between every pass of
    // the event loop took a tenth of this thread's time.
    QQuickItem* content = contentOf(list);
    int built = 0;
    auto animated = QObject::connect(window, &QQuickWindow::afterAnimating, window, [&] {
        frameStart = clock.nsecsElapsed();
        cpuStart = threadCpuNanoseconds();
    });
    auto swapped = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
        if (frameStart >= 0) {
            frames.push_back((clock.nsecsElapsed() - frameStart) / 1e6);
            cpuFrames.push_back((threadCpuNanoseconds() - cpuStart) / 1e6);
            if (content) built = std::max(built, content->childItems().size());
        }
        frameStart = -1;
    });
    // As a user's scrolling does when it starts: the list stops keeping a row in place. Before
    // the move to the top too, or the list, which opens at its newest rows and keeps to them,
    // goes back to the end and the round scrolls past it.
    const bool keeps = list->metaObject()->indexOfMethod("resetViewPositionKeeper()") >= 0;
    if (keeps) QMetaObject::invokeMethod(list, "resetViewPositionKeeper");
    list->setProperty("contentY", 0);
    QElapsedTimer wait;
    wait.start();
    while (wait.elapsed() < 500) spin(20);
    if (keeps) QMetaObject::invokeMethod(list, "resetViewPositionKeeper");
    frames.clear();
    cpuFrames.clear();
    built = 0;
    clock.start();
    const double start = list->property("contentY").toDouble();
    QElapsedTimer run;
    run.start();
    // One step a frame at the fixed velocity.
    auto step = QObject::connect(window, &QQuickWindow::afterAnimating, window, [&] {
        list->setProperty("contentY", start + kVelocity * run.elapsed() / 1000.0);
        window->update();
    });
    window->update();
    while (run.elapsed() < kSeconds * 1000) spin(5);
    QObject::disconnect(step);
    QObject::disconnect(animated);
    QObject::disconnect(swapped);
    Run result;
    result.frames = int(frames.size());
    result.built = built;
    result.p95 = percentile95(frames);
    result.cpuP95 = percentile95(cpuFrames);
    return result;
}

// The frames the window draws in so many milliseconds of the event loop.
int framesWithin(QQuickWindow* window, int milliseconds) {
    int frames = 0;
    const auto counted =
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] { ++frames; });
    QElapsedTimer wait;
    wait.start();
    while (wait.elapsed() < milliseconds) spin(5);
    QObject::disconnect(counted);
    return frames;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        const char* command[] = {"xvfb-run",
                                 "-a",
                                 "-s",
                                 "-screen 0 1280x1024x24",
                                 argv[0],
                                 argc > 1 ? argv[1] : nullptr,
                                 argc > 2 ? argv[2] : nullptr,
                                 nullptr};
        execvp(command[0], const_cast<char* const*>(command));
        std::fprintf(stderr, "bench_messagelist: cannot start xvfb-run\n");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    // One thread: a frame's whole cost lies between the animations and the swap.
    qputenv("QSG_RENDER_LOOP", "basic");
    QTemporaryDir configHome;
    qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8());
    QGuiApplication app(argc, argv);
    const bool withMedia = argc > 1 && qstrcmp(argv[1], "media") == 0;
    const int roundsArgument = withMedia ? 2 : 1;
    const int rounds = argc > roundsArgument ? std::atoi(argv[roundsArgument]) : kDefaultRounds;
    if (rounds <= 0 || rounds > 100) {
        std::fprintf(stderr, "usage: bench_messagelist [media] [rounds (1..100)]\n");
        return 2;
    }
    QTemporaryDir mediaDir;
    MediaFiles media;
    if (withMedia) {
        media = {writePicture(mediaDir, QStringLiteral("landscape.jpg"), QSize(2400, 1600)),
                 writePicture(mediaDir, QStringLiteral("portrait.jpg"), QSize(1200, 1800)),
                 writePicture(mediaDir, QStringLiteral("small.png"), QSize(120, 90)),
                 writePicture(mediaDir, QStringLiteral("landscape-small.jpg"), QSize(64, 43)),
                 writePicture(mediaDir, QStringLiteral("portrait-small.jpg"), QSize(43, 64)),
                 writePicture(mediaDir, QStringLiteral("card.jpg"), QSize(1200, 628))};
        if (media.landscape.isEmpty() || media.portrait.isEmpty() || media.small.isEmpty() ||
            media.landscapeThumbnail.isEmpty() || media.portraitThumbnail.isEmpty() ||
            media.card.isEmpty()) {
            std::fprintf(stderr, "bench_messagelist: cannot write the pictures\n");
            return 1;
        }
    }
    QQuickStyle::setStyle(QStringLiteral(":/qml/imports/com/desktop/controls"));
    Client::initResources();
    Design design;
    ClientFeatures features;
    UiService_QML::initTypes(&design, &features, nullptr, nullptr);

    Rows rows(withMedia ? &media : nullptr);
    IconServer icons(&design);
    QQmlEngine engine;
    engine.setNetworkAccessManagerFactory(&icons);
    engine.addImportPath(QStringLiteral("qrc:/qml/imports"));
    engine.rootContext()->setContextProperty(QStringLiteral("rows"), &rows);
    QQmlComponent component(&engine);
    component.setData(kWindow, QUrl(QStringLiteral("qrc:/qml/bench.qml")));
    std::unique_ptr<QObject> root(component.create());
    auto* window = qobject_cast<QQuickWindow*>(root.get());
    if (!window) {
        std::fprintf(stderr, "bench_messagelist: %s\n", qPrintable(component.errorString()));
        return 1;
    }
    // As the program's engine does for its window: rows beyond the viewport are made between
    // frames.
    engine.setIncubationController(window->incubationController());
    // As the program does for its window: once frames stop, the heap's free pages go back.
    MemoryTrimmer trimmer;
    QObject::connect(window, &QQuickWindow::frameSwapped, &trimmer, &MemoryTrimmer::activity);
    window->show();

    auto* messages = qvariant_cast<QQuickItem*>(root->property("list"));
    Run messageRun;
    Run plainRun;
    QVariantList heights;
    for (int kind = 0; kind < rows.kinds(); ++kind) heights.append(0);
    std::vector<double> scrolling;
    std::vector<double> resident;
    std::vector<double> heap;
    std::vector<double> heapFree;
    std::vector<int> stillFrames;
    for (int round = 0; round < rounds; ++round) {
        root->setProperty("which", 0);
        const Run m = scroll(window, messages);
        scrolling.push_back(residentMiB());
        // Read as the process stands between a user's scrolls: once frames have stopped for
        // the trimmer's quiet time and it gave the heap's free pages back.
        bool trimmed = false;
        const auto trim =
            QObject::connect(&trimmer, &MemoryTrimmer::trimmed, [&] { trimmed = true; });
        stillFrames.push_back(framesWithin(window, 1000));
        QElapsedTimer still;
        still.start();
        while (!trimmed && still.elapsed() < 3000) spin(20);
        QObject::disconnect(trim);
        if (!trimmed) {
            std::fprintf(stderr, "bench_messagelist: no trim after round %d\n", round);
            return 1;
        }
        resident.push_back(residentMiB());
        heap.push_back(heapInUseMiB());
        heapFree.push_back(heapFreeMiB());
        if (round == 0 || m.p95 < messageRun.p95) messageRun = m;
        // The plain rows take the heights the message rows had.
        auto* content = qvariant_cast<QQuickItem*>(messages->property("contentItem"));
        const double top = messages->property("contentY").toDouble();
        for (QQuickItem* row : content->childItems()) {
            const QVariant position = row->property("messagePosition");
            if (!position.isValid() || position.toInt() < 0) continue;
            const int kind = position.toInt() % heights.size();
            // Rows on screen: laid out for sure; a kind that none of them shows takes a built
            // row's height.
            if ((row->y() >= top && row->y() + row->height() <= top + messages->height()) ||
                (heights[kind].toDouble() <= 0 && row->height() > 0))
                heights[kind] = row->height();
        }
        root->setProperty("heights", heights);
        root->setProperty("which", 1);
        const Run p = scroll(window, qvariant_cast<QQuickItem*>(root->property("list")));
        if (round == 0 || p.p95 < plainRun.p95) plainRun = p;
    }

    std::printf("message list: %d frames, p95 %.2f ms (thread %.2f ms), %d rows built\n",
                messageRun.frames, messageRun.p95, messageRun.cpuP95, messageRun.built);
    QStringList shownHeights;
    for (const QVariant& height : qAsConst(heights))
        shownHeights.append(QString::number(height.toInt()));
    std::printf(
        "plain list:   %d frames, p95 %.2f ms (thread %.2f ms), %d rows built "
        "(heights %s)\n",
        plainRun.frames, plainRun.p95, plainRun.cpuP95, plainRun.built,
        qPrintable(shownHeights.join(QLatin1Char('/'))));
    if (plainRun.p95 <= 0 || messageRun.frames == 0) {
        std::fprintf(stderr, "bench_messagelist: no frames measured\n");
        return 1;
    }
    std::printf("resident at the end of each message round (MiB):");
    for (double r : scrolling) std::printf(" %.0f", r);
    std::printf("\nresident after each message round, trimmed (MiB):");
    for (double r : resident) std::printf(" %.0f", r);
    std::printf("\nheap in use after each message round (MiB):");
    for (double h : heap) std::printf(" %.0f", h);
    std::printf("\nfree heap kept after each message round (MiB):");
    for (double f : heapFree) std::printf(" %.0f", f);
    std::printf("\nframes in the second after each message round stopped:");
    for (int f : stillFrames) std::printf(" %d", f);
    std::printf("\ngrowth over %d rounds after the first: %.1f MiB (heap in use %+.1f MiB; "
                "%.1f MiB at the ends of the rounds, before the trim)\n",
                rounds, resident.back() - resident.front(), heap.back() - heap.front(),
                scrolling.back() - scrolling.front());
    std::printf("scroll p95 ratio %.2f\n", messageRun.p95 / plainRun.p95);
    return 0;
}

#include "bench_messagelist.moc"
