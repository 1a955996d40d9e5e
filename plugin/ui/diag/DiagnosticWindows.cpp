#include "plugin/PluginUi.h"

void ShowTerminalWindow(TPluginRuntime&, platform::HWND) {}

void ShowLogWindow(TPluginRuntime&, platform::HWND) {}

void ShowAboutDialog(TPluginRuntime&, platform::HWND) {}
