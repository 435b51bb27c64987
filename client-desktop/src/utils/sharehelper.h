#pragma once

#include <QList>
#include <QObject>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

// Decides whether what the user offers a chat (dropped or picked files, outside URLs, image bytes,
// the clipboard) can be sent, with a status for the whole input and one per file, and hands it
// on through the submit signals. One per application, created by Client. GUI thread only.
class ShareHelper : public QObject {
    Q_OBJECT
    Q_PROPERTY(qlonglong maxFileSize READ maxFileSize NOTIFY maxFileSizeChanged)
    Q_PROPERTY(int maxFilesCount READ maxFilesCount NOTIFY maxFilesCountChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(QVariant input READ input WRITE setInput NOTIFY inputChanged)
    Q_PROPERTY(QList<QUrl> fileUrls READ fileUrls NOTIFY fileUrlsChanged)
    Q_PROPERTY(QVariantMap fileToStatus READ fileToStatus NOTIFY fileToStatusChanged)
    Q_PROPERTY(QVariantMap imageData READ imageData NOTIFY imageDataChanged)
    Q_PROPERTY(bool dragging READ dragging WRITE setDragging NOTIFY draggingChanged)
    Q_PROPERTY(bool canShare READ canShare NOTIFY canShareChanged)
public:
    enum Status {
        NoInput = 0,
        InvalidInput = 1,
        InsufficientRights = 2,
        TooManyFiles = 3,
        SizeTooBig = 4,
        Directory = 5,
        Acceptable = 6,
    };
    Q_ENUM(Status)

    explicit ShareHelper(QObject* parent = nullptr);
    ~ShareHelper() override;

    qlonglong maxFileSize() const { return maxFileSize_; }
    int maxFilesCount() const { return maxFilesCount_; }
    Status status() const { return status_; }
    QVariant input() const { return input_; }
    QList<QUrl> fileUrls() const { return fileUrls_; }
    QVariantMap fileToStatus() const { return fileToStatus_; }
    QVariantMap imageData() const { return imageData_; }
    bool dragging() const { return dragging_; }
    void setDragging(bool dragging);
    // Re-reads the clipboard first unless a drag is in progress.
    bool canShare();

    // Only the header is read: a width and a height above 0.
    static bool isImage(const QByteArray& bytes);

signals:
    void statusChanged();
    void inputChanged();
    void fileUrlsChanged();
    void fileToStatusChanged();
    void imageDataChanged();
    void canShareChanged();
    void maxFileSizeChanged();
    void maxFilesCountChanged();
    void draggingChanged();
    void submitFiles(QList<QUrl> files);
    void submitSomeFiles(QList<QUrl> files);
    void submitImageData(QVariantMap imageData);

public slots:
    void setInput(QVariant input);
    void processClipboard();
    void accept();
    void clear();
    void removeFilesWithError();

private slots:
    void onImageDataChanged();

private:
    void setInternalInput(const QVariant& input);
    void setStatus(Status status);
    void setMaxFileSize(qint64 size);
    void setMaxFilesCount(qint16 count);
    void setFileUrls(const QList<QUrl>& urls);
    void setFileToStatus(const QVariantMap& map);
    void setImageData(const QVariantMap& data);
    void requestConstants();
    Status processInputUrls(const QList<QUrl>& urls);
    Status processImageData(const QByteArray& bytes);
    void onClipboardDataChanged();

    QVariant input_;
    QList<QUrl> fileUrls_;
    QVariantMap imageData_;
    Status status_ = NoInput;
    QVariantMap fileToStatus_;
    qint64 maxFileSize_ = 0;
    qint16 maxFilesCount_ = 0;
    bool dragging_ = false;
};
