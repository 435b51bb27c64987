// Typing into the message editor against raw cursor inserts, side by side in one run:
//   editor: 200 characters typed one by one with TextDocumentExtension::insertUserInput
//           (mention checks, format choice, typographic replacements);
//   plain:  the same characters with QTextCursor::insertText at the same positions.
// Both type into the same kind of document: 8192 characters in one paragraph holding 500
// mentions, once at its end and once in its middle, each on a fresh copy.
//
//   bench_editor [rounds (5)]
//
// Each side runs `rounds` times in turn; the best time of each counts. The ratio is the
// editor's time over the plain inserts' (lower is better); the goal is at most 3x and under
// 2 ms a keystroke.

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTextCursor>
#include <QTextDocument>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "core/api/messages/types/textentity.h"
#include "utils/textdocumentextension.h"

namespace {

constexpr int kLength = 8192;
constexpr int kMentions = 500;
constexpr int kTyped = 200;

struct Sample {
    QString text;
    QByteArray entities;
    int middle = 0;
};

// Mentions spread evenly, plain words between them.
Sample makeSample() {
    Sample sample;
    QList<TextEntity> entities;
    const int stride = kLength / kMentions;
    for (int i = 0; i < kMentions; ++i) {
        const QString mention = QStringLiteral("@Name%1").arg(i % 10);
        entities.append(TextEntity::createContactMention(
            sample.text.size(), sample.text.size() + mention.size(), i + 1));
        sample.text += mention;
        while (sample.text.size() < (i + 1) * stride) {
            sample.text += sample.text.size() % 6 == 0 ? QLatin1Char(' ') : QLatin1Char('w');
        }
        if (i == kMentions / 2) {
            sample.middle = sample.text.size() - 1;
        }
    }
    while (sample.text.size() < kLength) {
        sample.text += QLatin1Char('w');
    }
    sample.entities = TextEntity::listToJson(entities, TextEntity::Compact);
    return sample;
}

const QString& typed() {
    static const QString text = [] {
        const QString words = QStringLiteral("typing a reply, with some words -- and spaces ");
        QString out;
        while (out.size() < kTyped) {
            out += words;
        }
        return out.left(kTyped);
    }();
    return text;
}

// A fresh copy of the sample in a document with its editor.
struct Loaded {
    explicit Loaded(const Sample& sample) {
        editor.setTextDocument(&document);
        editor.setTextWithEntities(sample.text, sample.entities);
    }
    QTextDocument document;
    TextDocumentExtension editor;
};

qint64 typeWithEditor(const Sample& sample, int start) {
    Loaded loaded(sample);
    QElapsedTimer timer;
    timer.start();
    int position = start;
    for (const QChar c : typed()) {
        const int before = loaded.document.characterCount();
        loaded.editor.insertUserInput(QString(c), position, position);
        position += loaded.document.characterCount() - before;
    }
    return timer.nsecsElapsed();
}

qint64 typePlain(const Sample& sample, int start) {
    Loaded loaded(sample);
    QElapsedTimer timer;
    timer.start();
    QTextCursor cursor(&loaded.document);
    cursor.setPosition(start);
    for (const QChar c : typed()) {
        cursor.insertText(QString(c));
    }
    return timer.nsecsElapsed();
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const Sample sample = makeSample();

    qint64 editorBest = std::numeric_limits<qint64>::max();
    qint64 plainBest = std::numeric_limits<qint64>::max();
    for (int round = 0; round < rounds; ++round) {
        const qint64 editor =
            typeWithEditor(sample, sample.text.size()) + typeWithEditor(sample, sample.middle);
        const qint64 plain =
            typePlain(sample, sample.text.size()) + typePlain(sample, sample.middle);
        editorBest = std::min(editorBest, editor);
        plainBest = std::min(plainBest, plain);
    }
    const double keystrokes = 2.0 * kTyped;
    std::printf("editor: %.3f ms a keystroke\n", editorBest / keystrokes / 1e6);
    std::printf("plain:  %.3f ms a keystroke\n", plainBest / keystrokes / 1e6);
    std::printf("keystroke time ratio: %.2fx\n", double(editorBest) / double(plainBest));
    return 0;
}
