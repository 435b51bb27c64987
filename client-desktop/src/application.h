#pragma once

#include <QApplication>
#include <QString>

// The program's application object: the desktop's file-open requests become URLs, the unread
// count goes to the launcher's badge, and the tray menu gets its two fixed texts.
class Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);

    bool event(QEvent* e) override;
    // Sends the badge over the session bus; without a bus nothing happens.
    void setIconCounter(int count);

    // The tray menu's texts; they need no application object.
    static QString getOpenText();
    static QString getQuitText();

signals:
    void activationRequested();
    void openUrlRequested(QString url);
};
