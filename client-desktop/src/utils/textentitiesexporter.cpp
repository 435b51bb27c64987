/*
 * Walks a document from its root frame through nested frames and blocks to the text fragments, and
 * appends what each fragment's format means to one shared list. getEntities() clears that list
 * first, so repeated calls don't accumulate, and a null document gives an empty result. Ranges are
 * document positions with an exclusive end.
 */
#include "utils/textentitiesexporter.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QUrl>

#include "services/applinkservice.h"
#include "utils/textdocumentextension.h"

QList<TextEntity> TextEntitiesExporter::getEntities() {
    entities_.clear();
    if (document_) {
        processFrame(document_->rootFrame());
    }
    return entities_;
}

void TextEntitiesExporter::processFrame(const QTextFrame* frame) {
    const QTextFrame* previous = nullptr;
    // The iterator stands on either a child frame or a block, and currentBlock() is invalid while
    // it stands on a frame; nested frames are descended into in place, which keeps the list in
    // document order.
    for (QTextFrame::iterator it = frame->begin(); !it.atEnd(); ++it) {
        const QTextFrame* child = it.currentFrame();
        if (child && child != previous) {
            processFrame(child);
        } else if (it.currentBlock().isValid()) {
            processBlock(it.currentBlock());
        }
        previous = child;
    }
}

void TextEntitiesExporter::processBlock(const QTextBlock& block) {
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        processFragment(it.fragment());
    }
}

// A fragment has a single format, so a ten-character link with its first four characters bold
// yields two link entities, 0 to 4 and 4 to 10; nothing here merges them.
void TextEntitiesExporter::processFragment(const QTextFragment& fragment) {
    const int begin = fragment.position();
    const int end = begin + fragment.length();
    const QTextCharFormat format = fragment.charFormat();
    if (format.boolProperty(QTextFormat::IsAnchor)) {
        const QString target = getAnchorHref(format);
        // The comparison is exact: a target that differs from the shown text even by a trailing
        // slash is exported with its target.
        if (target.isEmpty() || target == fragment.text()) {
            entities_.append(TextEntity(TextEntity::InlineUrl, begin, end));
        } else {
            qint64 id = 0;
            if (AppLinkService::parseAppUrl(QUrl(target, QUrl::TolerantMode), &id) ==
                AppLinkService::AppUrlType::ContactDetails) {
                entities_.append(TextEntity::createContactMention(begin, end, id));
            } else {
                entities_.append(TextEntity::createTextUrl(begin, end, target));
            }
        }
    }
    if (format.boolProperty(QTextFormat::FontItalic)) {
        entities_.append(TextEntity(TextEntity::Italic, begin, end));
    }
    // Only the exact Bold weight counts; a demi-bold or black fragment gets no entity.
    if (format.hasProperty(QTextFormat::FontWeight) &&
        format.intProperty(QTextFormat::FontWeight) == QFont::Bold) {
        entities_.append(TextEntity(TextEntity::Bold, begin, end));
    }
}
