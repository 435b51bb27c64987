/*
 * Checks input from setInput or the clipboard as file URLs first and as image bytes second, and
 * keeps the outcome for accept to submit. Both ways in begin with clear, then use processInputUrls
 * and processImageData, which fill fileUrls_, fileToStatus_ and imageData_ and return a status for
 * the whole. accept chooses its signals from those three fields. The size and count limits come
 * from the chat service and stay 0 until it answers.
 */
#include "utils/sharehelper.h"

#include <QBuffer>
#include <QClipboard>
#include <QDateTime>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QJSValue>
#include <QLoggingCategory>
#include <QMimeData>

#include "client.h"
#include "core/utils/delegate.h"
#include "imageviewerprovider.h"
#include "services/ichatservice.h"
#include "services/uiserviceinterface.h"
#include "utils/imageutils.h"

namespace {

Q_LOGGING_CATEGORY(lcShareHelper, "app.sharehelper")

const QString kData = QStringLiteral("data");
const QString kFileName = QStringLiteral("fileName");
const QString kFileSize = QStringLiteral("fileSize");

// An empty list stands for "no URLs here"; setInput then tries the value as image bytes.
QList<QUrl> toUrlList(const QVariant& value) {
    // A list a script put together.
    if (value.userType() == qMetaTypeId<QJSValue>()) {
        return toUrlList(value.value<QJSValue>().toVariant());
    }
    if (value.userType() == qMetaTypeId<QList<QUrl>>()) {
        return value.value<QList<QUrl>>();
    }
    // What QML hands over for a list of URLs.
    if (value.userType() == QMetaType::QVariantList) {
        QList<QUrl> urls;
        for (const QVariant& item : value.toList()) {
            const QUrl url = item.toUrl();
            if (url.isEmpty()) {
                // One empty entry rejects the whole list rather than being skipped.
                return {};
            }
            urls.append(url);
        }
        return urls;
    }
    QVariant copy = value;
    if (!copy.convert(qMetaTypeId<QList<QUrl>>())) {
        return {};
    }
    return copy.value<QList<QUrl>>();
}

}  // namespace

ShareHelper::ShareHelper(QObject* parent) : QObject(parent) {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        connect(clipboard, &QClipboard::dataChanged, this, &ShareHelper::onClipboardDataChanged);
    }
    connect(this, &ShareHelper::imageDataChanged, this, &ShareHelper::onImageDataChanged);
    requestConstants();
}

ShareHelper::~ShareHelper() = default;

// Without a client or chat service nothing is asked and both limits stay 0. For the size that
// turns away any file that is not empty; for the count it means no limit.
void ShareHelper::requestConstants() {
    IChatService* chats = Client::self_ ? Client::self_->chatService() : nullptr;
    if (!chats) {
        return;
    }
    chats->requestShareHelperConstants(
        IChatService::ShareHelperConstantsDelegate(this, [this](qint64 size, short count) {
            setMaxFileSize(size);
            setMaxFilesCount(count);
        }));
}

void ShareHelper::setInternalInput(const QVariant& input) {
    if (input_ == input) {
        return;
    }
    input_ = input;
    emit inputChanged();
}

void ShareHelper::setStatus(Status status) {
    if (status_ == status) {
        return;
    }
    status_ = status;
    emit statusChanged();
}

void ShareHelper::setMaxFileSize(qint64 size) {
    if (maxFileSize_ == size) {
        return;
    }
    maxFileSize_ = size;
    emit maxFileSizeChanged();
}

void ShareHelper::setMaxFilesCount(qint16 count) {
    if (maxFilesCount_ == count) {
        return;
    }
    maxFilesCount_ = count;
    emit maxFilesCountChanged();
}

void ShareHelper::setDragging(bool dragging) {
    if (dragging_ == dragging) {
        return;
    }
    dragging_ = dragging;
    emit draggingChanged();
}

void ShareHelper::setFileUrls(const QList<QUrl>& urls) {
    if (fileUrls_ == urls) {
        return;
    }
    fileUrls_ = urls;
    emit fileUrlsChanged();
}

void ShareHelper::setFileToStatus(const QVariantMap& map) {
    if (fileToStatus_ == map) {
        return;
    }
    fileToStatus_ = map;
    emit fileToStatusChanged();
}

// Unlike the other setters this one does not compare first: the signal goes out even for equal
// data, and for the empty map that clear passes in.
void ShareHelper::setImageData(const QVariantMap& data) {
    imageData_ = data;
    emit imageDataChanged();
}

void ShareHelper::clear() {
    setInternalInput(QVariant());
    setStatus(NoInput);
    setFileUrls({});
    setFileToStatus({});
    setImageData({});
}

void ShareHelper::setInput(QVariant input) {
    clear();
    if (input.isNull()) {
        return;
    }
    // Stored before the checks and kept if they fail, because removeFilesWithError starts from
    // input_.
    setInternalInput(input);

    bool haveUrlStatus = false;
    Status urlStatus = InvalidInput;
    const QList<QUrl> urls = toUrlList(input);
    if (!urls.isEmpty()) {
        haveUrlStatus = true;
        urlStatus = processInputUrls(urls);
        if (urlStatus == Acceptable) {
            setStatus(Acceptable);
            return;
        }
    }
    bool haveImageStatus = false;
    Status imageStatus = InvalidInput;
    const QByteArray bytes = input.toByteArray();
    if (!bytes.isEmpty()) {
        haveImageStatus = true;
        imageStatus = processImageData(bytes);
        if (imageStatus == Acceptable) {
            setStatus(Acceptable);
            return;
        }
    }
    qCDebug(lcShareHelper) << "setInput" << "invalid input type" << input.typeName();
    // When neither reading is accepted, the URL status goes first: a list of folders reports
    // Directory, not InvalidInput.
    setStatus(haveUrlStatus ? urlStatus : haveImageStatus ? imageStatus : InvalidInput);
}

// Sorts the URLs into fileUrls_, the ones to send, and fileToStatus_, keyed by URL text. A
// rejected entry does not spoil the rest: one good file and one folder still give Acceptable.
ShareHelper::Status ShareHelper::processInputUrls(const QList<QUrl>& urls) {
    QList<QUrl> sendable;
    QVariantMap statuses;
    bool unreadable = false;
    for (const QUrl& url : urls) {
        const QFileInfo info(url.toLocalFile());
        const QString key = url.toString();
        // toLocalFile is empty for a URL that names no local file, so a web address ends here as
        // InsufficientRights.
        if (!info.isReadable()) {
            statuses.insert(key, int(InsufficientRights));
            unreadable = true;
        } else if (maxFileSize_ < info.size()) {
            statuses.insert(key, int(SizeTooBig));
        } else if (info.isDir()) {
            statuses.insert(key, int(Directory));
        } else {
            if (info.isFile()) {
                sendable.append(url);
            }
            if (!statuses.contains(key)) {
                statuses.insert(key, int(Acceptable));
            }
        }
    }
    setFileUrls(sendable);
    setFileToStatus(statuses);
    // Only sendable files count. With a limit of 10, twelve URLs of which two are folders pass;
    // eleven good files do not, though fileUrls_ still lists them.
    if (maxFilesCount_ > 0 && sendable.size() > maxFilesCount_) {
        return TooManyFiles;
    }
    if (!sendable.isEmpty()) {
        return Acceptable;
    }
    if (unreadable) {
        return InsufficientRights;
    }
    if (!statuses.isEmpty()) {
        // The map is ordered by key, so this is the status of the first URL in text order, not of
        // the first one given.
        return Status(statuses.first().toInt());
    }
    return InvalidInput;
}

ShareHelper::Status ShareHelper::processImageData(const QByteArray& bytes) {
    if (!isImage(bytes)) {
        return InvalidInput;
    }
    // The signal reaches onImageDataChanged at once, so the viewer is given the image before the
    // status turns Acceptable.
    setImageData({
        {kData, bytes},
        {kFileName,
         QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_hh-mm-ss")) +
             QStringLiteral(".png")},
        {kFileSize, bytes.size()},
    });
    return Acceptable;
}

bool ShareHelper::isImage(const QByteArray& bytes) {
    if (bytes.isEmpty()) {
        return false;
    }
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) {
        return false;
    }
    return ImageUtils::withinDecodeBounds(ImageUtils::declaredSize(&buffer));
}

void ShareHelper::onImageDataChanged() {
    const QByteArray bytes = imageData_.value(kData).toByteArray();
    if (bytes.isEmpty() || !Client::self_ || !Client::self_->uiService()) {
        return;
    }
    if (ImageViewerProvider* viewer = Client::self_->uiService()->imageViewerProvider()) {
        viewer->addImage(imageData_.value(kFileName).toString(), bytes);
    }
}

void ShareHelper::processClipboard() {
    qCDebug(lcShareHelper) << "processClipboard";
    clear();
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        return;
    }
    const QMimeData* data = clipboard->mimeData(QClipboard::Clipboard);
    if (!data) {
        qCDebug(lcShareHelper) << "processClipboard" << "no data";
        return;
    }
    qCDebug(lcShareHelper) << "processClipboard" << "Data formats:" << data->formats();

    bool haveUrlStatus = false;
    Status urlStatus = InvalidInput;
    if (data->hasUrls()) {
        const QList<QUrl> urls = data->urls();
        haveUrlStatus = true;
        urlStatus = processInputUrls(urls);
        if (urlStatus == Acceptable) {
            setInternalInput(QVariant::fromValue(urls));
            setStatus(Acceptable);
            return;
        }
        // An image lying beside unusable URLs still gets its turn below; without one the URL
        // status is final.
        if (!data->hasImage()) {
            setStatus(urlStatus);
            return;
        }
    }
    if (!data->hasImage()) {
        setStatus(InvalidInput);
        return;
    }
    qCDebug(lcShareHelper) << "processClipboard" << "hasImage";
    const QImage image = ImageUtils::mimeImage(data, clipboard->ownsClipboard());
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // A null image writes nothing, and processImageData answers InvalidInput for the empty array.
    image.save(&buffer, "PNG");
    const Status imageStatus = processImageData(png);
    if (imageStatus == Acceptable) {
        setInternalInput(png);
        setStatus(Acceptable);
        return;
    }
    setStatus(haveUrlStatus ? urlStatus : imageStatus);
}

// A property getter with effects: outside a drag it drops the current input and judges the
// clipboard instead. For a dropped input to be judged here, dragging must still be true.
bool ShareHelper::canShare() {
    if (!dragging_) {
        processClipboard();
    }
    return status_ == Acceptable;
}

void ShareHelper::onClipboardDataChanged() {
    // The clipboard is not read here, only when canShare is read again.
    emit canShareChanged();
}

void ShareHelper::accept() {
    if (!fileToStatus_.isEmpty()) {
        // Rejected files have an entry but no place in fileUrls_: three files with one too big
        // give 3 entries and 2 URLs, so submitSomeFiles goes out.
        if (fileToStatus_.size() == fileUrls_.size()) {
            emit submitFiles(fileUrls_);
        } else {
            emit submitSomeFiles(fileUrls_);
        }
    }
    if (!imageData_.isEmpty()) {
        emit submitImageData(imageData_);
    }
}

// Takes the rejected files out of input_ and fileToStatus_; fileUrls_ never held them. In the case
// of 3 entries and 2 URLs both sizes become 2, and accept then emits submitFiles.
void ShareHelper::removeFilesWithError() {
    QList<QUrl> urls = toUrlList(input_);
    if (urls.isEmpty()) {
        return;
    }
    for (auto it = fileToStatus_.begin(); it != fileToStatus_.end();) {
        if (it.value().toInt() != Acceptable) {
            urls.removeOne(QUrl(it.key()));
            // erase returns the next entry, so only the other branch advances the iterator.
            it = fileToStatus_.erase(it);
        } else {
            ++it;
        }
    }
    setInternalInput(QVariant::fromValue(urls));
}
