// The plug-in's windows as the exports open them. With Qt they are the dialogs of plugin/ui;
// a build without Qt links plugin/NoUi.cpp instead, whose windows are never shown.
//
// Every function runs on the calling (kernel user-interface) thread and returns when its window
// has closed. `owner` is the window handle the kernel passed: when it names a window of this
// process that has a Qt widget, the window is that widget's modal child, otherwise it is modal
// and centred on the screen.
#pragma once

#include "platform/WindowMessages.h"

#include <string>

class TInstallation;
class TPluginRuntime;

// The driver setup dialog over the runtime's driver object (which may be missing); true when
// it ended with "Да" and the driver's devices and options were replaced. Saving is the caller's.
bool ShowDriverSetupDialog(TPluginRuntime& runtime, platform::HWND owner);

// The error box after a setup whose configuration was not saved; `text` (code page) says why.
void ShowSetupSaveError(platform::HWND owner, const std::string& text);

// The driver information window; the runtime is initialised.
void ShowTerminalWindow(TPluginRuntime& runtime, platform::HWND owner);

// The log window over the runtime's error reporter (which may be missing).
void ShowLogWindow(TPluginRuntime& runtime, platform::HWND owner);

// The about box with the driver's about text (empty without a driver object).
void ShowAboutDialog(TPluginRuntime& runtime, platform::HWND owner);

// The installation dialog with the log of a finished installation that did not succeed; returns
// when the user closed it.
void ShowInstallDialog(const TInstallation& installation, platform::HWND owner);
