#pragma once

#include <QList>

#include "core/api/messages/types/textentity.h"

class QTextBlock;
class QTextDocument;
class QTextFragment;
class QTextFrame;

// Reads the entity list back out of an editor document, fragment by fragment in document order:
// per fragment its link or mention, then italic, then bold, so that loading the list again
// merges the styles over the link formats.
class TextEntitiesExporter {
public:
    explicit TextEntitiesExporter(const QTextDocument* document) : document_(document) {}

    QList<TextEntity> getEntities();

private:
    void processFrame(const QTextFrame* frame);
    void processBlock(const QTextBlock& block);
    void processFragment(const QTextFragment& fragment);

    const QTextDocument* document_;
    QList<TextEntity> entities_;
};
