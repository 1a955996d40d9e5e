// What every window of the plug-in and of the kernel stand-in needs around it: a Qt application
// object (the plug-in may be loaded into a host that has none), the host's window behind a
// platform window handle, and modal showing over it.
#pragma once

#include "platform/WindowMessages.h"

#include <memory>

class QApplication;
class QDialog;
class QWidget;
class TQtMessagePump;

// Keeps a Qt application object for as long as it lives. When the process has none, it makes one
// (on the offscreen platform when there is neither a display nor a chosen platform) and releases
// it again at its end; nested sessions share it. It also drains the calling thread's platform
// message queue from inside Qt's event loops, so that messages sent to this thread's windows
// (data blocks, log notifications) are answered while a modal window runs. Create it on the
// thread that shows the windows.
class TQtSession {
public:
    TQtSession();
    ~TQtSession();
    TQtSession(const TQtSession&) = delete;
    TQtSession& operator=(const TQtSession&) = delete;

    // True when this session made the application object.
    bool Owned() const { return FOwned; }

private:
    bool FOwned = false;
    std::unique_ptr<TQtMessagePump> FPump;
};

// The window property under which a window handle names its Qt widget.
constexpr const char* QtWidgetProperty = "PlinvarQtWidget";

// Lets `hwnd` (a window of this process) lead to `widget`; nullptr removes the link. The link
// goes with the window handle.
void BindWidget(platform::HWND hwnd, QWidget* widget);

// The Qt widget a window handle of this process names, or nullptr (no such window, another
// process's window, or one without a widget).
QWidget* OwnerWidget(platform::HWND owner);

// Places `window` in the middle of the screen it is on (the primary screen when it has none yet).
void CentreOnScreen(QWidget& window);

// Shows `dialog` modally and returns its result (QDialog::Accepted or Rejected). A dialog with
// a parent is a window-modal child of it; one without is application-modal. Either way it is
// centred on the screen first.
int ExecModal(QDialog& dialog);

// A window handle of this process that names `widget` (for interfaces that take a window
// handle: the kernel's tag picker, the exports), for as long as this object lives.
class TWidgetWindow {
public:
    explicit TWidgetWindow(QWidget* widget);
    ~TWidgetWindow();
    TWidgetWindow(const TWidgetWindow&) = delete;
    TWidgetWindow& operator=(const TWidgetWindow&) = delete;

    platform::HWND Handle() const { return FHandle; }

private:
    platform::HWND FHandle = 0;
};
