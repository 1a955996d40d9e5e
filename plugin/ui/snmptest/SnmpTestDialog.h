// The SNMP test dialog that the SNMP driver's additional setup opens: one ICMP echo or one SNMPv2c
// GET of a single OID, by hand, without the server.
#pragma once

#include <QDialog>

#include <string>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

// Makes the SNMP driver's additional setup open the SNMP test dialog in this process. The
// driver setup dialog calls it before it shows itself; calling it again changes nothing.
void InstallSnmpTestDialog();

// Shows the SNMP test dialog modally over `owner` (centred and application-modal without one)
// and returns when it has closed. Runs on the user-interface thread; makes a Qt application
// object for the time it runs when the process has none.
void ShowSnmpTestDialog(QWidget* owner);

// The dialog itself. Its controls carry the names of the form as their objectName. Closing it
// (destroying it) remembers the address field for the next one of this process.
class TSNMPTestDialog : public QDialog {
public:
    explicit TSNMPTestDialog(QWidget* parent = nullptr);
    ~TSNMPTestDialog() override;

    // Client size of the dialog.
    static constexpr int ClientWidth = 565;
    static constexpr int ClientHeight = 411;

private:
    void OnCreateDialog();
    void OnDestroyWindow();
    void OnOkButton();
    void OnPINGTest();
    void OnTestingSNMPSession();

    QLabel* FLabel1 = nullptr;
    QLineEdit* FIPAddressEdit = nullptr;
    QLabel* FLabel2 = nullptr;
    QSpinBox* FTimeOutSpinEdit = nullptr;
    QLabel* FLabel3 = nullptr;
    QLineEdit* FGetComunityEdit = nullptr;
    QLabel* FLabel4 = nullptr;
    QSpinBox* FPortSpinEdit = nullptr;
    QGroupBox* FTestPINGGrpBox = nullptr;
    QLabel* FPingResultLabel = nullptr;
    QPushButton* FPingBitBtn = nullptr;
    QGroupBox* FReadVariableGrpBox = nullptr;
    QLabel* FVarOIDLabel = nullptr;
    QLineEdit* FOIDEdit = nullptr;
    QPushButton* FTestReadBitBtn = nullptr;
    QLabel* FReplayStrLabel = nullptr;
    QPlainTextEdit* FReplayStrMemo = nullptr;
    QLabel* FReplayHEXLabel = nullptr;
    QPlainTextEdit* FReplayHEXMemo = nullptr;
    QPushButton* FOkBitBtn = nullptr;
};

// What the read shows, as text of the system's code page.
struct TSnmpTestAnswer {
    std::string Text; // the value, "<empty>", or the rejection with the client's error
    std::string Hex;  // "$XX " per byte of the value; empty after a failure
};

// One SNMPv2c GetRequest of `oid` and the answer as the dialog shows it.
TSnmpTestAnswer ReadSnmpTestVariable(const std::string& address, uint16_t port, uint32_t timeoutMs,
                                     const std::string& community, const std::string& oid);

// "$XX " for every byte of `bytes` (upper-case hexadecimal digits).
std::string SnmpTestHexBytes(const std::string& bytes);
