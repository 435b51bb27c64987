#include <QQmlComponent>
#include <QQmlEngine>
#include <QResource>
#include <QtTest>

#include "utils/cssutils.h"

namespace {

const QString kFixture = QStringLiteral(NUVARO_CSS_FIXTURE);
const QString kFontSource = QStringLiteral(
    "url(data:application/x-font-ttf;charset=utf-8;base64,AAEAAAAKIGZpeHR1cmUgZm9udCD//go=)");

// A theme's style object. A value may hold a placeholder: one of a later placeholder is filled
// in again, one of an earlier placeholder stays as it is.
std::unique_ptr<QObject> style(const QString& font = QStringLiteral("Fixture")) {
    auto object = std::make_unique<QObject>();
    const std::pair<const char*, QString> values[] = {
        {"font", font},
        {"fontExtension", QString()},
        {"smallRadius", QStringLiteral("4px")},
        {"largePadding", QStringLiteral("24px")},
        {"h1FontSize", QStringLiteral("${VIEW_MAX_WIDTH}")},
        {"viewMaxWidth", QStringLiteral("720px")},
        {"scrollbarColor", QStringLiteral("#c0c0c0")},
        {"scrollbarHoveredColor", QStringLiteral("#a0a0a0")},
        {"selectionTextColor", QStringLiteral("#ffffff")},
        {"selectionBackgroundColor", QStringLiteral("rgba(1, 2, 3, 0.5)")},
        {"viewVerticalPadding", QStringLiteral("${MAIN_TEXT_COLOR}")},
        {"viewHorizontalPadding", QStringLiteral("8px")},
        {"mainTextColor", QStringLiteral("#101010")},
        {"mainBackgroundColor", QStringLiteral("#fafafa")},
    };
    for (const auto& [name, value] : values) {
        object->setProperty(name, value);
    }
    return object;
}

QString expectedCss(const QString& fontSource) {
    return QStringLiteral(
               "body{padding:#1010108px;max-width:720px;color:#101010;background:#fafafa;"
               "font-family:Fixture;}"
               "::selection{color:#ffffff;background:rgba(1,2,3,0.5);}"
               "::-webkit-scrollbar-thumb{background:#c0c0c0;border-radius:4px;}"
               "::-webkit-scrollbar-thumb:hover{background:#a0a0a0;}"
               "h1{font-size:${VIEW_MAX_WIDTH};margin:24px;}"
               "p{font-size:;}"
               "@font-face{font-family:Fixture;src:") +
           fontSource + QStringLiteral(";}");
}

}  // namespace

class TestCssUtils : public QObject {
    Q_OBJECT
private slots:
    void cleanup();

    void emptyUntilSetUp();
    void withoutTemplateStaysEmptyAndTriesAgain();
    void composedOnceFromTheFirstStyle();
    void missingFontLeavesAnEmptySource();
    void fromQml();

private:
    void registerFixture() { QVERIFY(QResource::registerResource(kFixture)); }
};

void TestCssUtils::cleanup() {
    QResource::unregisterResource(kFixture);
}

void TestCssUtils::emptyUntilSetUp() {
    registerFixture();
    CssUtils utils;
    QSignalSpy changed(&utils, &CssUtils::cssChanged);
    QCOMPARE(utils.css(), QString());
    utils.setupProperties(nullptr);
    QCOMPARE(utils.property("css").toString(), QString());
    QCOMPARE(changed.size(), 0);
}

void TestCssUtils::withoutTemplateStaysEmptyAndTriesAgain() {
    CssUtils utils;
    QSignalSpy changed(&utils, &CssUtils::cssChanged);
    const auto theme = style();
    utils.setupProperties(theme.get());
    QCOMPARE(utils.css(), QString());
    QCOMPARE(changed.size(), 0);

    registerFixture();
    QCOMPARE(utils.css(), expectedCss(kFontSource));
    QCOMPARE(changed.size(), 1);
}

void TestCssUtils::composedOnceFromTheFirstStyle() {
    registerFixture();
    CssUtils utils;
    QSignalSpy changed(&utils, &CssUtils::cssChanged);
    const auto theme = style();
    utils.setupProperties(theme.get());
    const auto later = style(QStringLiteral("Other"));
    utils.setupProperties(later.get());

    const QString css = utils.css();
    QCOMPARE(css, expectedCss(kFontSource));
    QVERIFY(!css.contains(QRegularExpression(QStringLiteral("\\s"))));
    QCOMPARE(utils.css(), css);
    QCOMPARE(changed.size(), 1);
}

void TestCssUtils::missingFontLeavesAnEmptySource() {
    registerFixture();
    CssUtils utils;
    const auto theme = style(QStringLiteral("Missing"));
    theme->setProperty("fontExtension", QStringLiteral("otf"));
    utils.setupProperties(theme.get());
    QVERIFY(utils.css().endsWith(
        QStringLiteral("src:url(data:application/x-font-otf;charset=utf-8;base64,);}")));
}

void TestCssUtils::fromQml() {
    registerFixture();
    QQmlEngine engine;
    qmlRegisterSingletonType<CssUtils>(
        "com.desktop.project", 1, 0, "CssUtils",
        [](QQmlEngine*, QJSEngine*) -> QObject* { return new CssUtils(); });
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQml 2.15
        import com.desktop.project 1.0
        QtObject {
            property string bound: CssUtils.css
            property string before
            property string after
            property QtObject style: QtObject {
                property string font: "Fixture"
                property int smallRadius: 4
                property string mainTextColor: "#101010"
            }
            Component.onCompleted: {
                before = CssUtils.css
                CssUtils.setupProperties(style)
                after = CssUtils.css
            }
        })",
                      QUrl());
    std::unique_ptr<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    QCOMPARE(object->property("before").toString(), QString());
    const QString css = object->property("after").toString();
    QVERIFY2(css.startsWith(QStringLiteral("body{padding:;max-width:;color:#101010;")),
             qPrintable(css));
    QVERIFY(css.contains(QStringLiteral("border-radius:4;")));
    QVERIFY(css.endsWith(QStringLiteral("src:") + kFontSource + QStringLiteral(";}")));
    // Bindings follow the composed sheet.
    QCOMPARE(object->property("bound").toString(), css);
}

QTEST_MAIN(TestCssUtils)
#include "tst_cssutils.moc"
