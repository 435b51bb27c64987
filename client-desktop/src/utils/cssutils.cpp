#include "utils/cssutils.h"

#include <QFile>
#include <QRegularExpression>
#include <QVariant>

namespace {

const QString kTemplatePath = QStringLiteral(":/qml/imports/com/desktop/target/WebEngineView.css");
const QString kFontsFolder = QStringLiteral(":/qml/imports/com/desktop/target/fonts");
const QString kDefaultFontExtension = QStringLiteral("ttf");

QString readProperty(const QObject* object, const char* name) {
    return object->property(name).toString();
}

}  // namespace

CssUtils::CssUtils(QObject* parent) : QObject(parent) {}

QString CssUtils::css() {
    if (!propertiesSet_) {
        return QString();
    }
    if (css_.isEmpty()) {
        compose();
    }
    return css_;
}

void CssUtils::setupProperties(QObject* properties) {
    if (propertiesSet_ || !properties) {
        return;
    }
    propertiesSet_ = true;
    font_ = readProperty(properties, "font");
    fontExtension_ = readProperty(properties, "fontExtension");
    smallRadius_ = readProperty(properties, "smallRadius");
    largePadding_ = readProperty(properties, "largePadding");
    h1FontSize_ = readProperty(properties, "h1FontSize");
    viewMaxWidth_ = readProperty(properties, "viewMaxWidth");
    scrollbarColor_ = readProperty(properties, "scrollbarColor");
    scrollbarHoveredColor_ = readProperty(properties, "scrollbarHoveredColor");
    selectionTextColor_ = readProperty(properties, "selectionTextColor");
    selectionBackgroundColor_ = readProperty(properties, "selectionBackgroundColor");
    viewVerticalPadding_ = readProperty(properties, "viewVerticalPadding");
    viewHorizontalPadding_ = readProperty(properties, "viewHorizontalPadding");
    mainTextColor_ = readProperty(properties, "mainTextColor");
    mainBackgroundColor_ = readProperty(properties, "mainBackgroundColor");
    if (fontExtension_.isEmpty()) {
        fontExtension_ = kDefaultFontExtension;
    }
}

void CssUtils::compose() {
    QFile templateFile(kTemplatePath);
    if (!templateFile.open(QIODevice::ReadOnly)) {
        return;
    }
    QString css = QString::fromUtf8(templateFile.readAll());

    // In this order: a value may itself hold a later placeholder.
    const std::pair<const char*, const QString*> values[] = {
        {"${VIEW_VERTICAL_PADDING}", &viewVerticalPadding_},
        {"${VIEW_HORIZONTAL_PADDING}", &viewHorizontalPadding_},
        {"${VIEW_MAX_WIDTH}", &viewMaxWidth_},
        {"${MAIN_TEXT_COLOR}", &mainTextColor_},
        {"${MAIN_BACKGROUND_COLOR}", &mainBackgroundColor_},
        {"${SELECTION_TEXT_COLOR}", &selectionTextColor_},
        {"${SELECTION_BACKGROUND_COLOR}", &selectionBackgroundColor_},
        {"${SCROLLBAR_COLOR}", &scrollbarColor_},
        {"${SCROLLBAR_HOVERED_COLOR}", &scrollbarHoveredColor_},
        {"${SMALL_RADIUS}", &smallRadius_},
        {"${LARGE_PADDING}", &largePadding_},
        {"${H1_FONT_SIZE}", &h1FontSize_},
        {"${P_FONT_SIZE}", &pFontSize_},
        {"${FONT}", &font_},
    };
    for (const auto& [placeholder, value] : values) {
        css.replace(QLatin1String(placeholder), *value, Qt::CaseSensitive);
    }

    QFile fontFile(kFontsFolder + QLatin1Char('/') + font_ + QStringLiteral("-Regular.") +
                   fontExtension_);
    const QByteArray fontBytes =
        fontFile.open(QIODevice::ReadOnly) ? fontFile.readAll() : QByteArray();
    css.replace(QLatin1String("${FONT_SOURCE}"),
                QStringLiteral("url(data:application/x-font-") + fontExtension_ +
                    QStringLiteral(";charset=utf-8;base64,") +
                    QString::fromLatin1(fontBytes.toBase64()) + QLatin1Char(')'));

    static const QRegularExpression whiteSpace(QStringLiteral("(\\r|\\n|\\s)"));
    css.remove(whiteSpace);
    css_ = css;
    emit cssChanged();
}
