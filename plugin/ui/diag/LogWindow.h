// The log window: the plug-in's own log, reloaded whenever the error reporter tells it of a
// new report, and the about box.
#pragma once

#include "platform/WindowMessages.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class TDriver;
class TDriverErrorClass;

class TLogWindow : public QDialog {
public:
    static constexpr int ClientWidth = 501;
    static constexpr int ClientHeight = 421;

    // Shows the reporter's log (which may be missing: then the memo stays empty). The window has
    // a platform window handle of its own, on the calling thread, whose procedure reloads the
    // memo on the reporter's notification.
    TLogWindow(TDriverErrorClass* reporter, QWidget* owner);
    ~TLogWindow() override;

    // The handle the reporter is to notify (LogWindowHandle while the window is open).
    platform::HWND Handle() const { return FHandle; }

private:
    // Replaces the memo's whole content by the current log; nothing without a reporter.
    void Reload();

    TDriverErrorClass* FReporter;
    platform::HWND FHandle = 0;
    QPlainTextEdit* FMemo = nullptr;
};

class TAboutDialog : public QDialog {
public:
    static constexpr int ClientWidth = 522;
    static constexpr int ClientHeight = 217;

    // The driver's about text (none without a driver).
    TAboutDialog(TDriver* driver, QWidget* owner);
};
