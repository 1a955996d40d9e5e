// The driver information window: the live output of one device and the command output that the
// server writes into the block's terminal sections, and the restart of the driver thread.
#pragma once

#include <QDialog>

#include <cstdint>

class QCheckBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTimer;
class TPluginRuntime;

class TTerminalWindow : public QDialog {
public:
    static constexpr int ClientWidth = 534;
    static constexpr int ClientHeight = 449;
    static constexpr int UpdateIntervalMs = 100;

    // Reads the runtime's driver object and channel (either may be missing; then the device
    // list stays empty and disabled and nothing is updated). With devices, the first one is
    // selected and the server is asked for its output.
    TTerminalWindow(TPluginRuntime& runtime, QWidget* owner);

private:
    bool HasChannel() const;
    // A click in the device list: the server is asked for that device's output.
    void OnSelectController();
    // Every 100 ms: copies what the server wrote anew into the memos and panels.
    void OnUpdateByTimer();
    // "Отключить": the window stops following the server while checked.
    void OnLockTerminal(bool locked);
    // "Перезапустить...": asks, then restarts the driver thread, telling of a failure.
    void ResumeThreadBitBtnClick();

    QWidget* MakePollingPage();
    QWidget* MakeCommandsPage();
    QWidget* MakeServicePage();

    TPluginRuntime& FRuntime;
    int32_t FTerminalCounter = -1;
    int32_t FCommandsCounter = -1;

    QTabWidget* FPages = nullptr;
    QListWidget* FDeviceList = nullptr;
    QPlainTextEdit* FTerminalMemo = nullptr;
    QPlainTextEdit* FCommandsMemo = nullptr;
    QLabel* FPortName = nullptr;
    QLabel* FConnectionState = nullptr;
    QLabel* FFrequency = nullptr;
    QLabel* FInterval = nullptr;
    QCheckBox* FDisabled = nullptr;
    QPushButton* FResume = nullptr;
    QTimer* FTimer = nullptr;
};
