/*
 * Runs at most one top-level QFileDialog at a time and relays its outcome as signals. The dialog
 * deletes itself on closing, which clears dialog_, the pointer that decides what open(), close()
 * and visible() do.
 */
#include "utils/folderchooser.h"

#include <QFileDialog>

FolderChooser::FolderChooser(QObject* parent) : QObject(parent) {}

FolderChooser::~FolderChooser() {
    if (dialog_) {
        // Cut first, as the deletion emits destroyed, which would send visibleChanged from an
        // object being torn down.
        dialog_->disconnect(this);
        delete dialog_;
    }
}

void FolderChooser::setTitle(const QString& title) {
    if (title == title_) {
        return;
    }
    title_ = title;
    emit titleChanged();
}

void FolderChooser::setFolder(const QUrl& folder) {
    if (folder == folder_) {
        return;
    }
    folder_ = folder;
    emit folderChanged();
}

void FolderChooser::open() {
    if (dialog_) {
        dialog_->raise();
        dialog_->activateWindow();
        return;
    }
    auto* dialog = new QFileDialog(nullptr, title_);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setDirectoryUrl(folder_);
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        // The folder selected or typed, not the one the dialog shows.
        const QList<QUrl> chosen = dialog->selectedUrls();
        // Stored before accepted is emitted, so its handlers already read the new folder.
        setFolder(chosen.isEmpty() ? dialog->directoryUrl() : chosen.first());
        emit accepted();
    });
    connect(dialog, &QDialog::rejected, this, &FolderChooser::rejected);
    // QPointers are cleared before destroyed is emitted, so visible already reads false here.
    connect(dialog, &QObject::destroyed, this, &FolderChooser::visibleChanged);
    dialog_ = dialog;
    dialog->show();
    emit visibleChanged();
}

void FolderChooser::close() {
    if (dialog_) {
        dialog_->reject();
    }
}
