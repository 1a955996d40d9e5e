// The plug-in's windows in a build without Qt: none is shown, and each ends as if the user
// had closed it at once (the setup dialog with "Отмена").
#include "plugin/PluginUi.h"

bool ShowDriverSetupDialog(TPluginRuntime&, platform::HWND) {
    return false;
}

void ShowSetupSaveError(platform::HWND, const std::string&) {}

void ShowTerminalWindow(TPluginRuntime&, platform::HWND) {}

void ShowLogWindow(TPluginRuntime&, platform::HWND) {}

void ShowAboutDialog(TPluginRuntime&, platform::HWND) {}

void ShowInstallDialog(const TInstallation&, platform::HWND) {}
