#pragma once

#include <QHash>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QString>

class Design;
class NetworkReplyDeviceWrapper;

// The network access manager of a QML engine: answers GET requests of the scheme "icon" from
// the resources, with the icon's grey swapped for the active theme's colours and, through the
// URL's query, some colours mapped to others; everything else goes to the network. One lives
// on each thread that loads for an engine, often the engine's image-loading thread: it serves
// from its own copy of the active theme's colours, renewed by Design's preloadTheme, which
// reaches it before the requests for the renewed image URLs.
class AppAccessManager : public QNetworkAccessManager {
    Q_OBJECT
public:
    explicit AppAccessManager(Design* design, QObject* parent = nullptr);

    NetworkReplyDeviceWrapper* createIconRequest(const QNetworkRequest& request);
    void ensureInitialized();
    void loadColorKeys();
    // The gradients of the active theme, with a gradient id mapped to another colour key.
    QString getThemeSvgInclude(const QHash<QString, QString>& mapping) const;

public slots:
    void updateSvgStylingSnippet();

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request,
                                 QIODevice* outgoingData) override;

private:
    void onPreloadTheme(const QString& theme);

    // Not owned: the theme outlives the engines it serves; null for an engine without one.
    Design* design_ = nullptr;
    bool initialised_ = false;
    QString snippet_;
    QHash<QByteArray, QByteArray> colorKeys_;
    QJsonObject colors_;
};
