#pragma once

#include <QClipboard>
#include <QObject>
#include <QStringList>
#include <QVariant>

Q_DECLARE_METATYPE(QClipboard::Mode)

// The system clipboard for QML: a screen copies by assigning to content (a text, an image, a
// colour, a list of URLs) and may read the content back in a chosen format. It keeps no history.
class Clipboard : public QObject {
    Q_OBJECT
    Q_PROPERTY(QClipboard::Mode mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(QVariant content READ content WRITE setContent NOTIFY contentChanged)
    Q_PROPERTY(QStringList formats READ formats NOTIFY contentChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY isEmptyChanged)
public:
    explicit Clipboard(QObject* parent = nullptr);

    QClipboard::Mode mode() const { return mode_; }
    // Announced on every call, an equal mode included.
    void setMode(QClipboard::Mode mode);
    // The content in the first format the data offers; invalid when there is none.
    QVariant content() const;
    void setContent(const QVariant& content);
    QStringList formats() const;
    // Looks at the clipboard proper whatever the mode: true without text, HTML, URLs, a colour
    // or an image.
    bool isEmpty() const;

    Q_INVOKABLE QVariant contentFormat(const QString& format) const;
    Q_INVOKABLE void clear();
    // Puts a secret on the clipboard for msecs only: the clipboard is emptied then if it still
    // holds that text, so a copied key does not linger.
    Q_INVOKABLE void setTemporaryText(const QString& text, int msecs);

signals:
    void modeChanged(QClipboard::Mode mode);
    void contentChanged();
    void isEmptyChanged();

private slots:
    void clipboardChanged(QClipboard::Mode m);

private:
    // Whether the data in the mode is this process's own.
    bool ownsData() const;
    // The application's clipboard, not owned.
    QClipboard* clipboard_;
    QClipboard::Mode mode_ = QClipboard::Clipboard;
};
