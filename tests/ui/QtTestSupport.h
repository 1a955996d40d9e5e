// What the window tests share: one application object on Qt's offscreen platform, screenshots
// kept as test artifacts, and a way to act on a modal window while it runs.
#pragma once

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <cstdlib>
#include <functional>

#ifndef PLINVAR_ARTIFACTS
#error "PLINVAR_ARTIFACTS names the folder of the screenshots"
#endif

namespace qttest {

// The test program's application object (the offscreen platform unless one was chosen).
inline QApplication& App() {
    static int argc = 1;
    static char name[] = "plinvar_window_tests";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Never destroyed: at exit Qt's own globals (the input devices' list) may already be gone,
    // and the input devices that QTest's clicks register would be unregistered from it.
    static QApplication* application = new QApplication(argc, argv);
    return *application;
}

// Saves what `widget` shows as PLINVAR_ARTIFACTS/<name>.png; the path, empty on failure.
inline QString SaveScreenshot(QWidget& widget, const QString& name) {
    QDir().mkpath(QStringLiteral(PLINVAR_ARTIFACTS));
    const QString path = QStringLiteral(PLINVAR_ARTIFACTS) + "/" + name + ".png";
    return widget.grab().save(path) ? path : QString();
}

// Runs `action` on the first modal window that appears within boundMs after the event loop
// resumes (the test then calls the code that opens it). The action must close it.
inline void WhenModal(std::function<void(QWidget*)> action, int boundMs = 10000) {
    auto* timer = new QTimer;
    auto* clock = new QElapsedTimer;
    clock->start();
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, clock, action, boundMs] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr && clock->elapsed() < boundMs)
            return;
        timer->stop();
        timer->deleteLater();
        delete clock;
        if (modal != nullptr)
            action(modal);
    });
    timer->start();
}

// After QCoreApplication::exit outside the application's own event loop (a test playing the
// host ending while a window is open), every later event loop would end at once: one short
// run of the application's loop clears that again.
inline void ClearQuit() {
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

} // namespace qttest
