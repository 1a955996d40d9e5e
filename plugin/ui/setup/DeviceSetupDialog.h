// The device setup dialog (every property of one device, on a working copy of its table) and
// the setting editor (one value, with the editor its kind asks for).
#pragma once

#include <QDialog>
#include <QString>

#include <memory>
#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TDevice;
class TDevicePropertyList;
class TPropertyRowsView;

// Edits a copy of `properties` (a table of the device's own kind) in the device setup dialog,
// a modal child of `owner`. On "Да" the table is replaced by the copy and the result is true;
// otherwise the table is untouched.
bool EditDeviceProperties(QWidget* owner, TDevice& device, TDevicePropertyList& properties);

// Edits the value of the property `name` of `table` in the setting editor, a modal child of
// `owner`; true when it ended with "Да" (the value is then stored as the property's kind says).
bool EditPropertyValue(QWidget* owner, TDevicePropertyList* table, const std::string& name);

class TDeviceSetupDialog : public QDialog {
public:
    // The working table is a new table of the device's own kind holding a copy of `properties`.
    TDeviceSetupDialog(TDevice& device, const TDevicePropertyList& properties, QWidget* parent);
    ~TDeviceSetupDialog() override;

    // Null when the device made no table.
    TDevicePropertyList* WorkingTable() const { return FTable.get(); }

    // The selected row's description.
    void OnChangeSettingIndex();
    // Edits the selected row's value (its table's own editor for kind 6) and redraws the row.
    void OnChangeSettingValue();

private:
    void OnCreateDialog();

    std::unique_ptr<TDevicePropertyList> FTable;
    QLabel* FDescriptionLabel = nullptr;
    TPropertyRowsView* FRows = nullptr;
};

class TSettingEditor : public QDialog {
public:
    // Works directly on `table` (which may be null) and the property `name` (at most 255
    // characters are kept).
    TSettingEditor(TDevicePropertyList* table, const std::string& name, QWidget* parent);

    // Stores the edited value (the dialog then ends with "Да"), unless the value is refused
    // (Refusal): then nothing is stored and the dialog stays open.
    void OnOkButton();
    // Why the value as it stands now cannot be stored, empty when it can: a number outside the
    // property's limits (or not a number), a text the configuration file cannot hold. Shown in
    // the reason line below the field while "Да" is disabled.
    QString Refusal();
    // The kernel's tag navigator; a chosen name replaces the field.
    void OnVarNavigatorDialog();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnCreateDialog();
    void OnChangeComboBoxItem(int index);
    // Whether a character typed into the field passes the filter of the property's kind.
    bool AcceptsCharacter(char16_t character);
    // Shows the refusal of the value as it stands and enables "Да" only without one.
    void UpdateRefusal();

    TDevicePropertyList* FTable;
    std::string FName;
    QLabel* FDescriptionLabel = nullptr;
    QLineEdit* FSettingTextEdit = nullptr;
    QPushButton* FVarManagerBitBtn = nullptr;
    QComboBox* FListsComboBox = nullptr;
    QLabel* FReasonLabel = nullptr;
    QPushButton* FOkBitBtn = nullptr;
};
