/*
 * Makes or joins a Qt application object and counts the sessions sharing one it made, deleting it
 * when the last of them ends; each session also runs a message pump for its thread. BindWidget and
 * OwnerWidget link window handles to widgets through a property, which TWidgetWindow uses for a
 * handle it creates. ExecModal sets modality, size and position before running a dialog.
 */
#include "ui/QtSession.h"

#include "ui/QtMessagePump.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <cstdlib>

namespace {

// The application object a session made, and how many sessions use it (the UI thread only).
QApplication* MadeApplication = nullptr;
// Reset to 0 whenever a new application object is made.
int MadeUsers = 0;

// False sends the new application object to the offscreen platform; any non-empty QT_QPA_PLATFORM
// counts as a display.
bool HasDisplay() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform != nullptr && *platform != '\0')
        return true; // chosen by the user: Qt follows it
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

} // namespace

TQtSession::TQtSession() {
    if (QApplication::instance() == nullptr) {
        // Qt keeps references to both for the object's lifetime, and takes the options it
        // understood out of them: they are set again for every object made.
        static int argc = 0;
        static char name[] = "Plinvar";
        static char platformOption[] = "-platform";
        static char offscreen[] = "offscreen";
        static char* argv[4] = {};
        argv[0] = name;
        argv[1] = platformOption;
        argv[2] = offscreen;
        argv[3] = nullptr;
        // Without a display argc is 3 and argv reads name, -platform, offscreen; with one argc is
        // 1 and the null in argv[1] ends the list.
        argc = HasDisplay() ? 1 : 3;
        if (argc == 1)
            argv[1] = nullptr;
        MadeApplication = new QApplication(argc, argv);
        MadeUsers = 0;
    }
    // A session joining an application the host made leaves FOwned false and never deletes it.
    if (MadeApplication != nullptr && QApplication::instance() == MadeApplication) {
        ++MadeUsers;
        FOwned = true;
    }
    FPump = std::make_unique<TQtMessagePump>();
}

TQtSession::~TQtSession() {
    FPump.reset();
    // Two nested owning sessions count 1 then 2; the first destructor leaves 1, the second reaches
    // 0 and deletes the object.
    if (FOwned && --MadeUsers == 0) {
        delete MadeApplication;
        MadeApplication = nullptr;
    }
}

void BindWidget(platform::HWND hwnd, QWidget* widget) {
    if (widget != nullptr)
        platform::SetProp(hwnd, QtWidgetProperty, widget);
    else
        platform::RemoveProp(hwnd, QtWidgetProperty);
}

QWidget* OwnerWidget(platform::HWND owner) {
    if (owner == 0)
        return nullptr;
    return static_cast<QWidget*>(platform::GetProp(owner, QtWidgetProperty));
}

void CentreOnScreen(QWidget& window) {
    QScreen* screen = window.screen();
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    const QRect area = screen->availableGeometry();
    // With an available area centred at (960,540) and a 400x300 window, it moves to (760,390).
    const QSize size =
        window.frameGeometry().size().isValid() ? window.frameGeometry().size() : window.size();
    window.move(area.center() - QPoint(size.width() / 2, size.height() / 2));
}

int ExecModal(QDialog& dialog) {
    dialog.setWindowModality(dialog.parentWidget() != nullptr ? Qt::WindowModal
                                                              : Qt::ApplicationModal);
    // WA_Resized is set once the size was set explicitly; otherwise adjustSize picks a size.
    if (!dialog.testAttribute(Qt::WA_Resized))
        dialog.adjustSize();
    CentreOnScreen(dialog);
    return dialog.exec();
}

TWidgetWindow::TWidgetWindow(QWidget* widget) {
    FHandle = platform::CreateWindowHandle(
        [](platform::HWND, uint32_t, uintptr_t, intptr_t) -> intptr_t { return 0; });
    if (FHandle != 0)
        BindWidget(FHandle, widget);
}

TWidgetWindow::~TWidgetWindow() {
    if (FHandle != 0)
        platform::DestroyWindowHandle(FHandle);
}
