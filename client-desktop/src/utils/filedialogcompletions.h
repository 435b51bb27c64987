#pragma once

#include <QObject>

class QEvent;

// Keeps the completion list of the program's file dialogs from outliving them. A path typed into
// a folder not read yet is completed once the folder has been read, also when its dialog has
// closed by then: the list then showed over the program, with nothing left to close it. GUI
// thread only.
class FileDialogCompletions : public QObject {
    Q_OBJECT

public:
    // Watches every file dialog of the application from now on; once is enough.
    static void install();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};
