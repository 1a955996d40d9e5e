#include "plugin/PluginUi.h"

bool ShowDriverSetupDialog(TPluginRuntime&, platform::HWND) {
    return false;
}
