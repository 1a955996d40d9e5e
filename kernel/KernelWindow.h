// The kernel host's window (vantorelix-kernel --gui): the kernel's tags with their values as the
// driver delivers them, a field to write a value to a tag, the plug-in's reports, and a menu
// that opens the plug-in's windows through its exports with this window as their owner.
#pragma once

#include "kernel/HostOptions.h"

#include <QMainWindow>

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

class QAction;
class QElapsedTimer;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QTimer;
class TKernelHost;

// Columns of the tag table.
enum TTagColumn { TagNameColumn = 0, TagRoutingColumn, TagValueColumn, TagTimeColumn };

class TKernelWindow : public QMainWindow {
public:
    // The window takes the host's tag values from now on (the host's value listener); a
    // changed row stays marked for highlightMs. Create it on the host's thread, before or after
    // the host's Start.
    explicit TKernelWindow(TKernelHost& host, int highlightMs = 1500);
    ~TKernelWindow() override;

    // After the host started: lists its tags with their values and makes the host's window
    // handle name this window, so the plug-in's windows become its modal children.
    void Attach();

    // Row of the tag with this id, -1 when it is not listed.
    int RowOf(int32_t id) const;
    // True while the row is marked as just changed.
    bool IsHighlighted(int row) const;
    // True while one of the menu's exports runs (the host's input lines wait meanwhile).
    bool InExport() const { return FInExport; }

    // Asks for a directory (a directory dialog, window-modal); empty when the user cancelled.
    QString ChooseDirectory(const QString& title, const QString& start);

private:
    void BuildMenu();
    void OnValue(int32_t id, float value, int32_t timeOfDay, bool fromInput);
    void SetRowValue(int row, float value, int32_t timeOfDay);
    void Fade();
    // Appends the plug-in's reports the window has not shown yet.
    void ShowNewReports();
    void OnRowChosen();
    void OnWrite();
    // Runs one export with the exports' guard and shows its result in the status bar.
    void CallExport(const QString& name, const std::function<QString()>& call);
    void OnSetup();
    void OnShowState();
    void OnShowLog();
    void OnAbout();
    void OnInstall();
    void OnRemove();

    TKernelHost& FHost;
    int FHighlightMs;
    bool FInExport = false;
    bool FAttached = false;
    QTableWidget* TagTable = nullptr;
    QLineEdit* WriteValueEdit = nullptr;
    QPushButton* WriteButton = nullptr;
    QTimer* FFadeTimer = nullptr;
    QPlainTextEdit* ReportLog = nullptr;    // the plug-in's reports, one line each
    uint64_t FLastReport = 0;               // the last report shown
    std::unordered_map<int32_t, int> FRows; // tag id → row
    std::vector<qint64> FMarkedUntil;       // per row, until when (FClock ms); 0 unmarked
    QElapsedTimer* FClock = nullptr;
};

// Shows the host's window (making Qt's application object when there is none, on the offscreen
// platform without a display) until it is closed, options.Seconds are up (when not 0) or
// stopRequested() answers true (asked every 100 ms); meanwhile it executes the host's input
// lines, except while an export of the menu runs. The host has started; HostExitOk.
int RunKernelWindow(TKernelHost& host, const THostOptions& options,
                    const std::function<bool()>& stopRequested);
