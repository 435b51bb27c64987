#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class QFileDialog;

// A folder chooser for QML that answers with the folder the user chose in it. The chooser of
// Qt's platform module answers, when its own dialog stands in for a native one, with the folder
// that dialog shows: a folder selected in its list or typed into it was dropped, and the files
// went to the folder above it. GUI thread only.
class FolderChooser : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    // Where the chooser starts; once accepted, the folder chosen.
    Q_PROPERTY(QUrl folder READ folder WRITE setFolder NOTIFY folderChanged)
    Q_PROPERTY(bool visible READ visible NOTIFY visibleChanged)

public:
    explicit FolderChooser(QObject* parent = nullptr);
    ~FolderChooser() override;

    QString title() const { return title_; }
    void setTitle(const QString& title);
    QUrl folder() const { return folder_; }
    void setFolder(const QUrl& folder);
    bool visible() const { return !dialog_.isNull(); }

    Q_INVOKABLE void open();
    Q_INVOKABLE void close();

signals:
    void titleChanged();
    void folderChanged();
    void visibleChanged();
    void accepted();
    void rejected();

private:
    QString title_;
    QUrl folder_;
    QPointer<QFileDialog> dialog_;
};
