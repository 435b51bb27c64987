#pragma once

#include <QByteArray>
#include <QImage>
#include <QRegularExpression>
#include <QQmlEngine>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

class ApplicationSettings;
class ClientFeatures;
class Design;
class QQmlNetworkAccessManagerFactory;
class QQuickWindow;

// Running QML in tests: logic offscreen with the software scene graph, screens on an X display
// with Mesa (the suite's Xvfb, or one of the test's own through xvfb-run), with the
// application's resources, its QML modules and the controls style.
namespace qmltest {

using TestObjectFactory = std::function<std::unique_ptr<QObject>()>;

// The QML vocabulary as the host registers it, with the theme's singletons; once per process.
// Without settings the rows fall back to the theme's text size.
void registerTheme(Design* design, ClientFeatures* features,
                   ApplicationSettings* settings = nullptr);
// Shows the window and waits until it has the focus; false when it never gets it.
bool activate(QQuickWindow* window);

// The test program's main: "--screens" runs the screen tests, otherwise the logic tests.
// widgets: a QApplication as the program's, for tests that start the QML host, whose tray is
// made of widgets; otherwise a QGuiApplication.
int main(int argc, char** argv, const TestObjectFactory& logic, const TestObjectFactory& screens,
         bool widgets = false);
// The main of a program with screen tests only.
int screensMain(int argc, char** argv, const TestObjectFactory& screens, bool widgets = false);

// An engine with "qrc:/qml/imports" and, once given a theme, the icon server of the themed
// images. The types and singletons a test needs it registers itself before making objects.
class Harness {
public:
    Harness();
    ~Harness();

    QQmlEngine& engine() { return *engine_; }
    void serveIcons(Design* design);
    // The object the QML text makes, owned by the caller; null with the errors logged.
    std::unique_ptr<QObject> create(const QByteArray& qml);
    // An expression in the context and scope of an object made by create; an error fails
    // the current test.
    QVariant evaluate(QObject* object, const QString& expression);

private:
    // Outlives the engine, which uses it but does not own it.
    std::unique_ptr<QQmlNetworkAccessManagerFactory> factory_;
    std::unique_ptr<QQmlEngine> engine_;
};

// In the current test function of a screen test, QML warnings that match pass: for screens
// shown only for their place, which need services the test does not make.
void allowQmlWarnings(const QRegularExpression& pattern);

// Waits until the window has drawn a frame and grabs it.
QImage grab(QQuickWindow* window);
// Keeps a screenshot under test-artifacts/screens/<test program>/<name>.png of the build.
QString saveScreenshot(const QImage& image, const QString& name);

}  // namespace qmltest
