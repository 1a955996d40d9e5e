// The driver setup dialog: the list of polled devices and the driver-wide options, edited on a
// working copy that "Да" writes back into the driver object.
#pragma once

#include <QDialog>

#include <memory>
#include <string>

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTabWidget;
class TDeviceList;
class TDriver;
class TPropertyRowsView;

class TDriverSetupDlg : public QDialog {
public:
    // driver may be null: the controls then stay as designed and nothing is written back.
    // configFilePath is the driver configuration file; its ".ini" sibling goes to the driver's
    // additional setup.
    TDriverSetupDlg(TDriver* driver, const std::string& configFilePath, QWidget* parent);
    ~TDriverSetupDlg() override;

    // The devices being edited; null without a driver object.
    TDeviceList* WorkingList() const { return FDevices.get(); }
    const std::string& SettingsFileName() const { return FSettingsFileName; }

    // The handlers of the controls, for the buttons and lists.
    void OnChangeDeviceIndex();
    void OnAddDevice();
    void EditBitBtnClick();
    void OnDeleteDevice();
    void OnClickValueList();
    void OnEditAdditionalProperties();
    // Writes the working list and the options into the driver (before the dialog ends).
    void OnOkButton();

private:
    void OnCreateDialog();
    void FillDevices(int select);
    void UpdateEnabled();
    int SelectedDevice() const;

    TDriver* FDriver;
    std::unique_ptr<TDeviceList> FDevices;
    std::string FSettingsFileName;
    bool FFilling = false;

    QTabWidget* FPages = nullptr;
    QListWidget* FDevicesListBox = nullptr;
    QPushButton* FAddBitBtn = nullptr;
    QPushButton* FEditBitBtn = nullptr;
    QPushButton* FDelBitBtn = nullptr;
    QLabel* FDescriptionLabel = nullptr;
    TPropertyRowsView* FRows = nullptr;
    QCheckBox* FMultiThreadModeCheckBox = nullptr;
    QSpinBox* FPollConcurrencySpinEdit = nullptr;
    QSpinBox* FCommandIntervalSpinEdit = nullptr;
    QCheckBox* FAutoRunServerCheckBox = nullptr;
    QSpinBox* FCheckServerTimeSpinEdit = nullptr;
    QPushButton* FAdditionalBitBtn = nullptr;
    QCheckBox* FLockErrorClassCheckBox = nullptr;
};
