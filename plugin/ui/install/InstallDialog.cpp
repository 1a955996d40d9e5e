#include "plugin/PluginUi.h"

void ShowInstallDialog(const TInstallation&, platform::HWND) {}
