/*
 * Loads a text that was held back until QML finished the component; if loading fails, it stays
 * pending.
 */
#include "utils/qmltextdocumentextension.h"

QmlTextDocumentExtension::QmlTextDocumentExtension(QObject* parent)
    : TextDocumentExtension(parent) {}

void QmlTextDocumentExtension::componentComplete() {
    completed_ = true;
    if (!pendingText_.isEmpty() && setTextWithEntities(pendingText_, pendingEntitiesData_)) {
        pendingText_.clear();
        pendingEntitiesData_.clear();
    }
}
