/*
 * Serves "icon" GET requests from Qt resources and recolours SVGs on the way. createRequest()
 * diverts them to createIconRequest(), which replaces colour placeholders by references to
 * gradients and inserts those gradients behind the opening svg tag. The theme state is loaded by
 * ensureInitialized() at the first icon whose file opens and renewed by onPreloadTheme(). colors_
 * has to be set before updateSvgStylingSnippet() runs, since the cached snippet is built from it.
 */
#include "appaccessmanager.h"

#include <QBuffer>
#include <QFile>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QUrlQuery>

#include "design.h"
#include "networkreplydevicewrapper.h"

Q_LOGGING_CATEGORY(lcAccessManager, "app.accessManager")

namespace {

const QString kIconScheme = QStringLiteral("icon");
const QString kColorKeysFile = QStringLiteral(":/qml/imports/com/desktop/target/images/keys.json");

// A gradient with a single stop paints one flat colour, so an SVG can refer to url(#1) and leave
// the colour's value to the theme.
QString gradient(int id, const QString& color) {
    return QStringLiteral("<linearGradient id=\"%1\"><stop stop-color=\"%2\"/></linearGradient>")
        .arg(QString::number(id), color);
}

}  // namespace

AppAccessManager::AppAccessManager(Design* design, QObject* parent)
    : QNetworkAccessManager(parent), design_(design) {}

QNetworkReply* AppAccessManager::createRequest(Operation op, const QNetworkRequest& request,
                                               QIODevice* outgoingData) {
    if (op == GetOperation && request.url().scheme() == kIconScheme) {
        return createIconRequest(request);
    }
    return QNetworkAccessManager::createRequest(op, request, outgoingData);
}

NetworkReplyDeviceWrapper* AppAccessManager::createIconRequest(const QNetworkRequest& request) {
    auto* reply = new NetworkReplyDeviceWrapper(this);
    reply->setOperation(GetOperation);
    reply->setRequest(request);
    reply->setUrl(request.url());

    // The theme item only makes URLs differ from theme to theme; the colours are the active
    // theme's. Every other item maps a gradient id to a colour key, the last one standing.
    QHash<QString, QString> mapping;
    const QUrlQuery query(request.url());
    for (const auto& item : query.queryItems(QUrl::FullyDecoded)) {
        if (item.first != QLatin1String("theme")) {
            mapping.insert(item.first, item.second);
        }
    }

    const QString urlPath = request.url().path(QUrl::FullyDecoded);
    QString path = QLatin1Char(':') + urlPath;
    // An icon without a file of its exact name falls back to the light variant: /a/b.svg is then
    // read from :/a/b_light.svg.
    if (!QFile::exists(path) && design_) {
        path.replace(QLatin1String(".svg"), QLatin1String("_light.svg"));
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        const QString text = QStringLiteral("Can not open resource file: %1").arg(urlPath);
        qCWarning(lcAccessManager) << text;
        reply->fail(QNetworkReply::UnknownContentError, text);
        return reply;
    }
    QByteArray data = file.readAll();
    // A child of the reply, so the bytes live as long as the reply that reads them.
    auto* buffer = new QBuffer(reply);
    ensureInitialized();

    // A file with an XML declaration or a picture of another format is served as it is.
    if (data.startsWith("<svg")) {
        // Placeholders are replaced before the gradients come in: the other way round, a theme
        // colour equal to a placeholder would itself become a url() reference.
        for (auto it = colorKeys_.cbegin(); it != colorKeys_.cend(); ++it) {
            data.replace(it.key(), it.value());
        }
        const int tagEnd = data.indexOf('>');
        if (tagEnd >= 0) {
            data.insert(tagEnd + 1, getThemeSvgInclude(mapping).toLatin1());
        }
    }
    // QBuffer takes new data only while it is closed, so this comes before open().
    buffer->setData(data);
    buffer->open(QIODevice::ReadOnly);
    reply->setDevice(buffer);
    return reply;
}

void AppAccessManager::ensureInitialized() {
    // Without a theme the tables stay empty and the file's bytes go out unchanged. The flag also
    // keeps a second connect() from running onPreloadTheme() twice per signal.
    if (!design_ || initialised_) {
        return;
    }
    // Queued when this manager serves another thread than the theme's.
    connect(design_, &Design::preloadTheme, this, &AppAccessManager::onPreloadTheme);
    loadColorKeys();
    // The design file never changes after it is loaded; the active theme is read under the
    // theme's lock, once: later themes arrive with preloadTheme.
    colors_ = design_->themeColors(design_->theme());
    updateSvgStylingSnippet();
    initialised_ = true;
}

void AppAccessManager::onPreloadTheme(const QString& theme) {
    if (design_) {
        colors_ = design_->themeColors(theme);
    }
    updateSvgStylingSnippet();
}

// Turns an entry "#aaa": "2" into the replacement of #aaa by url(#2), the gradient with id 2. The
// value has to be a JSON string, as toString() gives an empty text for a number.
void AppAccessManager::loadColorKeys() {
    QFile file(kColorKeysFile);
    if (!file.open(QIODevice::ReadOnly)) {
        qCCritical(lcAccessManager) << "The SVG color keys file not found!" << kColorKeysFile;
        return;
    }
    colorKeys_.clear();
    const QJsonObject keys = QJsonDocument::fromJson(file.readAll()).object();
    for (auto it = keys.constBegin(); it != keys.constEnd(); ++it) {
        colorKeys_.insert(it.key().toLatin1(),
                          QStringLiteral("url(#%1)").arg(it.value().toString()).toLatin1());
    }
}

void AppAccessManager::updateSvgStylingSnippet() {
    snippet_.clear();
    if (!design_) {
        return;
    }
    // Ids count up from 1 and end at the first missing colour: with keys 1, 2 and 4, only
    // gradients 1 and 2 are made.
    for (int id = 1;; ++id) {
        const QString color = colors_.value(QString::number(id)).toString();
        if (color.isEmpty()) {
            break;
        }
        snippet_ += gradient(id, color);
    }
}

QString AppAccessManager::getThemeSvgInclude(const QHash<QString, QString>& mapping) const {
    if (mapping.isEmpty()) {
        return snippet_;
    }
    QString include;
    // With 1 mapped to 2, gradient 1 gets the colour of key 2 and the others keep theirs. The
    // theme's own colour for an id, not the mapped one, decides where the loop ends.
    for (int id = 1;; ++id) {
        const QString key = QString::number(id);
        const QString color = colors_.value(key).toString();
        if (color.isEmpty()) {
            break;
        }
        const auto mapped = mapping.constFind(key);
        include +=
            gradient(id, mapped == mapping.constEnd() ? color : colors_.value(*mapped).toString());
    }
    return include;
}
