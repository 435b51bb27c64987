#include "utils/clipboard.h"

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPixmap>
#include <QTimer>
#include <QUrl>
#include <algorithm>

#include "utils/imageutils.h"

namespace {

// QML hands the mode over as a number.
void registerModeConversions() {
    static const bool registered = [] {
        qRegisterMetaType<QClipboard::Mode>();
        QMetaType::registerConverter<int, QClipboard::Mode>(
            [](int mode) { return QClipboard::Mode(mode); });
        QMetaType::registerConverter<QClipboard::Mode, int>(
            [](QClipboard::Mode mode) { return int(mode); });
        return true;
    }();
    Q_UNUSED(registered)
}

bool holdsOnlyUrls(const QVariantList& list) {
    return std::all_of(list.cbegin(), list.cend(), [](const QVariant& element) {
        return element.userType() == QMetaType::QUrl;
    });
}

}  // namespace

Clipboard::Clipboard(QObject* parent) : QObject(parent), clipboard_(QGuiApplication::clipboard()) {
    registerModeConversions();
    connect(clipboard_, &QClipboard::changed, this, &Clipboard::clipboardChanged);
}

bool Clipboard::ownsData() const {
    switch (mode_) {
        case QClipboard::Selection:
            return clipboard_->ownsSelection();
        case QClipboard::FindBuffer:
            return clipboard_->ownsFindBuffer();
        default:
            return clipboard_->ownsClipboard();
    }
}

void Clipboard::setMode(QClipboard::Mode mode) {
    mode_ = mode;
    emit modeChanged(mode_);
}

QVariant Clipboard::content() const {
    const QStringList offered = formats();
    if (offered.isEmpty()) {
        return QVariant();
    }
    return contentFormat(offered.first());
}

void Clipboard::setContent(const QVariant& content) {
    auto* data = new QMimeData;
    const int type = content.userType();
    if (type == QMetaType::QString) {
        data->setText(content.toString());
    } else if (type == QMetaType::QPixmap || type == QMetaType::QImage) {
        data->setImageData(content);
    } else if (type == QMetaType::QColor) {
        data->setColorData(QVariant(content.toString()));
    } else if (type == QMetaType::QVariantList && holdsOnlyUrls(content.toList())) {
        QList<QUrl> urls;
        for (const QVariant& element : content.toList()) {
            urls.append(element.toUrl());
        }
        data->setUrls(urls);
    } else if (content.canConvert<QString>()) {
        data->setText(content.toString());
    } else {
        qWarning("Couldn't figure out the content type, storing as application/octet-stream");
        data->setData(QStringLiteral("application/octet-stream"), content.toByteArray());
    }
    // The clipboard takes the data over.
    clipboard_->setMimeData(data, mode_);
}

QStringList Clipboard::formats() const {
    const QMimeData* data = clipboard_->mimeData(mode_);
    return data ? data->formats() : QStringList();
}

bool Clipboard::isEmpty() const {
    const QMimeData* data = clipboard_->mimeData(QClipboard::Clipboard);
    return !data || !(data->hasHtml() || data->hasText() || data->hasUrls() || data->hasColor() ||
                      data->hasImage());
}

QVariant Clipboard::contentFormat(const QString& format) const {
    const QMimeData* data = clipboard_->mimeData(mode_);
    if (!data) {
        return QVariant();
    }
    if (format == QLatin1String("text/uri-list")) {
        QVariantList urls;
        for (const QUrl& url : data->urls()) {
            urls.append(QVariant(url));
        }
        return urls;
    }
    if (format.startsWith(QLatin1String("text/"))) {
        return data->text();
    }
    if (format.startsWith(QLatin1String("image/"))) {
        const QImage image = ImageUtils::mimeImage(data, ownsData());
        return image.isNull() ? QVariant() : QVariant(image);
    }
    if (format.isEmpty()) {
        const QStringList offered = data->formats();
        if (offered.isEmpty()) {
            return QVariant();
        }
        return data->data(offered.first());
    }
    return data->data(format);
}

void Clipboard::clear() {
    clipboard_->clear(mode_);
}

void Clipboard::setTemporaryText(const QString& text, int msecs) {
    clipboard_->setText(text, QClipboard::Clipboard);
    // Guarded by this: the singleton may go with its engine before the time is up.
    QTimer::singleShot(msecs, this, [this, text] {
        if (clipboard_->text(QClipboard::Clipboard) == text) {
            clipboard_->clear(QClipboard::Clipboard);
        }
    });
}

void Clipboard::clipboardChanged(QClipboard::Mode m) {
    if (m == mode_) {
        emit contentChanged();
    }
    emit isEmptyChanged();
}
