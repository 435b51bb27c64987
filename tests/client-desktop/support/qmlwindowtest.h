#pragma once

// A test over one QML window offscreen: the theme registered, icons served, the window made
// from the test's text and activated, and the input helpers the component tests share.

#include <QObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>
#include <memory>

#include "clientfeatures.h"
#include "design.h"
#include "qmlharness.h"

namespace qmltest {

class WindowTest : public QObject {
protected:
    // Call from initTestCase; false (with the test failed) when the window did not come up.
    bool openWindow(const QByteArray& qml, ApplicationSettings* settings = nullptr) {
        registerTheme(&design_, &features_, settings);
        harness_ = std::make_unique<Harness>();
        harness_->serveIcons(&design_);
        root_ = harness_->create(qml);
        window_ = qobject_cast<QQuickWindow*>(root_.get());
        if (!window_) {
            QTest::qFail("the window was not made", __FILE__, __LINE__);
            return false;
        }
        if (!activate(window_)) {
            QTest::qFail("the window did not become active", __FILE__, __LINE__);
            return false;
        }
        return true;
    }
    QVariant eval(const QString& expression) { return harness_->evaluate(root_.get(), expression); }
    void type(const QString& text) {
        for (const QChar c : text) {
            QTest::keyClick(window_, c.toLatin1());
        }
    }
    void click(QQuickItem* target) {
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }

    Design design_;
    ClientFeatures features_;
    std::unique_ptr<Harness> harness_;
    std::unique_ptr<QObject> root_;
    QQuickWindow* window_ = nullptr;
};

}  // namespace qmltest
