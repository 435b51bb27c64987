#include "utils/filedialogcompletions.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QEvent>
#include <QFileDialog>

void FileDialogCompletions::install() {
    // Without widgets there are no file dialogs of Qt's own to watch.
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app || app->findChild<FileDialogCompletions*>(QString(), Qt::FindDirectChildrenOnly)) {
        return;
    }
    app->installEventFilter(new FileDialogCompletions(app));
}

bool FileDialogCompletions::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Hide) {
        return false;
    }
    auto* dialog = qobject_cast<QFileDialog*>(watched);
    if (!dialog || !dialog->isWindow()) {
        return false;
    }
    // The completer completes again, once the folder is read, only a prefix it still holds.
    for (QCompleter* completer : dialog->findChildren<QCompleter*>()) {
        completer->setCompletionPrefix(QString());
        completer->popup()->hide();
    }
    return false;
}
