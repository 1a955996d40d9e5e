// The entry points of the driver information window, the log window and the about box.
#include "plugin/PluginRuntime.h"
#include "plugin/PluginUi.h"
#include "plugin/ui/diag/LogWindow.h"
#include "plugin/ui/diag/TerminalWindow.h"
#include "ui/QtSession.h"

#include "core/errors/DriverError.h"

void ShowTerminalWindow(TPluginRuntime& runtime, platform::HWND owner) {
    TQtSession session;
    TTerminalWindow window(runtime, OwnerWidget(owner));
    ExecModal(window);
}

void ShowLogWindow(TPluginRuntime& runtime, platform::HWND owner) {
    TQtSession session;
    TLogWindow window(runtime.ErrorReporter.get(), OwnerWidget(owner));
    SetLogWindowHandle(window.Handle());
    ExecModal(window);
    // No report reaches the window once it has closed.
    SetLogWindowHandle(0);
}

void ShowAboutDialog(TPluginRuntime& runtime, platform::HWND owner) {
    TQtSession session;
    TAboutDialog dialog(runtime.Driver.get(), OwnerWidget(owner));
    ExecModal(dialog);
}
