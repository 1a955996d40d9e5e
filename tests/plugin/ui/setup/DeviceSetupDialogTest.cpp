// The device setup dialog: its rows (caption, separator, shown value), descriptions, editing a
// value by a double click through the setting editor or the table's own editor, and that only
// "Да" changes the device's table.
#include "plugin/ui/setup/DeviceSetupDialog.h"
#include "plugin/ui/setup/PropertyRows.h"
#include "tests/plugin/ui/setup/SetupTestSupport.h"

#include "core/driver/Device.h"
#include "core/snmpproto/SnmpDevice.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

using setuptest::DoubleClickRow;
using setuptest::Named;
using setuptest::Row;
using setuptest::WithModal;

// A table with a property that has its own editor, and a name without a caption.
class TCustomTable : public TDevicePropertyList {
public:
    // Adds "Schedule" with kind PropertyCustom after the base defaults, so the dialog has to pass
    // its edit to EditCustomProperty instead of the setting editor.
    void FillDefaults() override {
        TDevicePropertyList::FillDefaults();
        SetProperty("Schedule", "daily", PropertyCustom);
    }
    // Records the owner it was given, sets the value to "weekly" and returns true, so the edit
    // counts as accepted.
    bool EditCustomProperty(void* owner, TDevicePropertyItem& item) override {
        Owners.push_back(owner);
        item.Value = "weekly";
        return true;
    }
    // Static so the test can read it without reaching whichever table the dialog actually edits;
    // cleared in SetUp.
    static inline std::vector<void*> Owners;
};

class TCustomDevice : public TDevice {
public:
    // Replaces Properties with the table from CreatePropertyList, so the device's own table is a
    // TCustomTable.
    TCustomDevice() { Properties.reset(CreatePropertyList()); }
    TDevicePropertyList* CreatePropertyList() override {
        auto* table = new TCustomTable;
        table->FillDefaults();
        return table;
    }
};

// A device that makes no property table.
class TTablelessDevice : public TDevice {
public:
    // Returns null, so a dialog for this device has no working table.
    TDevicePropertyList* CreatePropertyList() override { return nullptr; }
};

class DeviceSetupDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        qttest::App();
        TCustomTable::Owners.clear();
    }
    static QListWidget* Rows(QWidget* dialog) {
        return Named<QListWidget>(dialog, "SettingListBox");
    }
    static QString Description(QWidget* dialog) {
        return Named<QLabel>(dialog, "DescriptionLabel")->text();
    }
    static void Press(QWidget* dialog, const char* button) {
        QTest::mouseClick(Named<QPushButton>(dialog, button), Qt::LeftButton);
    }
    // Finds the row by property name, assuming rows follow the table's order; a missing name
    // records a failure and returns row 0.
    static int RowOf(const TDevicePropertyList& table, const char* name) {
        for (int32_t i = 0; i < table.Count(); ++i) {
            if (table.Item(i)->Name == name)
                return i;
        }
        ADD_FAILURE() << name;
        return 0;
    }
};

TEST_F(DeviceSetupDialogTest, OneRowPerPropertyWithCaptionAndShownValue) {
    TSNMP_Device device;
    // Changed before the dialog is built, so row 17 shows "SNMPv3".
    device.Properties->FindProperty("SNMPVersion")->Value = "SNMPv3";
    TDeviceSetupDialog dialog(device, *device.Properties, nullptr);
    EXPECT_EQ(dialog.windowTitle(), "Свойства устройства...");
    QListWidget* rows = Rows(&dialog);
    // One row for each of the 25 properties in the SNMP device's table.
    ASSERT_EQ(rows->count(), 25);
    EXPECT_EQ(rows->item(0)->text(), Row("Имя устройства:", "SNMP device"));
    EXPECT_EQ(rows->item(3)->text(), Row("Используемый IP порт:", "161"));
    EXPECT_EQ(rows->item(17)->text(), Row("Версия протокола", "SNMPv3"));
    EXPECT_EQ(rows->item(24)->text(), Row("Обслуживаемое устройство:", "default"));
    EXPECT_EQ(rows->currentRow(), 0);
    EXPECT_TRUE(rows->isEnabled());
    EXPECT_TRUE(Description(&dialog).startsWith("Имя контролируемого устройства."));

    // Stored list values are shown as the list shows them; names without a caption as is.
    TCustomDevice custom;
    // Stored list values are shown as the list's text: a stored "4" for the byte size appears as
    // "7", and a stored "2" for parity as "Even".
    custom.Properties->FindProperty("RS232ByteSize")->Value = "4";
    custom.Properties->FindProperty("RS232Parity")->Value = "2";
    TDeviceSetupDialog customDialog(custom, *custom.Properties, nullptr);
    QListWidget* customRows = Rows(&customDialog);
    const TDevicePropertyList& table = *custom.Properties;
    EXPECT_EQ(customRows->item(RowOf(table, "RS232ByteSize"))->text(),
              Row("Размер байта при передаче по RS-232:", "7"));
    EXPECT_EQ(customRows->item(RowOf(table, "RS232Parity"))->text(),
              Row("Проверять четность при передаче по RS-232:", "Even"));
    EXPECT_EQ(customRows->item(RowOf(table, "Schedule"))->text(), Row("Schedule", "daily"));
}

TEST_F(DeviceSetupDialogTest, ClickingARowShowsItsDescription) {
    TSNMP_Device device;
    TDeviceSetupDialog dialog(device, *device.Properties, nullptr);
    dialog.show();
    // Not in row order, and ending back on row 0, so the description has to follow each click
    // rather than stay on the first one.
    const std::pair<int, const char*> clicks[] = {
        {3, "Номер порта, связанного с обслуживаемым протоколом."},
        {15, "Имя GET-сообщества используется"},
        {0, "Имя контролируемого устройства."},
    };
    for (const auto& [row, start] : clicks) {
        setuptest::ClickRow(Rows(&dialog), row);
        EXPECT_EQ(Rows(&dialog)->currentRow(), row);
        EXPECT_TRUE(Description(&dialog).startsWith(QString::fromUtf8(start)))
            << Description(&dialog).toStdString();
    }
}

// Edits the device name through the setting editor inside the device dialog, then ends the
// device dialog with `button`.
TEST_F(DeviceSetupDialogTest, OnlyYesWritesTheEditsIntoTheDevicesTable) {
    // Each pass makes a fresh device, so the edits from the "OkBitBtn" pass cannot leak into the
    // "CancelBitBtn" pass.
    for (const char* button : {"OkBitBtn", "CancelBitBtn"}) {
        TSNMP_Device device;
        TDevicePropertyList& properties = *device.Properties;
        const std::string shownPort = properties.FindProperty("IPPort")->Value;
        const std::string appliedName = device.DeviceName;
        bool rowChanged = false;
        bool editorOpened = false;
        bool result = false;
        // The first lambda opens the modal dialog and the second works inside it; the result says
        // whether a modal appeared.
        const bool opened = WithModal(
            [&] { result = EditDeviceProperties(nullptr, device, properties); },
            [&](QWidget* dialog) {
                QListWidget* rows = Rows(dialog);
                // Typed text is appended to the current value: " Core" after "SNMP device" gives
                // "SNMP device Core", and "62" after "161" gives "16162".
                for (const auto& [row, typed] : {std::pair{0, " Core"}, std::pair{3, "62"}}) {
                    rows->setCurrentRow(row);
                    editorOpened = WithModal(
                        [&] { DoubleClickRow(rows, row); },
                        [&](QWidget* editor) {
                            EXPECT_NE(dynamic_cast<TSettingEditor*>(editor), nullptr);
                            QTest::keyClicks(Named<QLineEdit>(editor, "SettingTextEdit"), typed);
                            Press(editor, "OkBitBtn");
                        });
                }
                // The rows change whichever button ends the dialog; only the device's table
                // depends on the button.
                rowChanged = rows->item(0)->text() == Row("Имя устройства:", "SNMP device Core") &&
                             rows->item(3)->text() == Row("Используемый IP порт:", "16162");
                Press(dialog, button);
            });
        ASSERT_TRUE(opened);
        EXPECT_TRUE(editorOpened);
        EXPECT_TRUE(rowChanged) << button;
        const bool yes = std::string(button) == "OkBitBtn";
        EXPECT_EQ(result, yes);
        EXPECT_EQ(properties.FindProperty("DeviceName")->Value,
                  yes ? "SNMP device Core" : "SNMP device");
        EXPECT_EQ(properties.FindProperty("IPPort")->Value, yes ? "16162" : shownPort);
        // Editing values adds or removes no rows.
        EXPECT_EQ(properties.Count(), 25);
        // The dialog changes the table only; applying it to the device is the caller's step.
        EXPECT_EQ(device.DeviceName, appliedName);
    }
}

TEST_F(DeviceSetupDialogTest, CancelledSettingEditorLeavesTheRow) {
    TSNMP_Device device;
    TDeviceSetupDialog dialog(device, *device.Properties, nullptr);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QListWidget* rows = Rows(&dialog);
    // Row 1 is the IP address row; its text and the working table's empty value must both survive
    // the cancelled editor.
    const QString before = rows->item(1)->text();
    rows->setCurrentRow(1);
    EXPECT_TRUE(WithModal([&] { DoubleClickRow(rows, 1); },
                          [&](QWidget* editor) {
                              QTest::keyClicks(Named<QLineEdit>(editor, "SettingTextEdit"),
                                               "10.0.0.1");
                              Press(editor, "CancelBitBtn");
                          }));
    EXPECT_EQ(rows->item(1)->text(), before);
    EXPECT_EQ(dialog.WorkingTable()->FindProperty("DeviceIPAddress")->Value, "");
}

TEST_F(DeviceSetupDialogTest, CustomKindOpensTheTablesOwnEditor) {
    TCustomDevice device;
    TDeviceSetupDialog dialog(device, *device.Properties, nullptr);
    dialog.show();
    QListWidget* rows = Rows(&dialog);
    const int row = RowOf(*device.Properties, "Schedule");
    rows->setCurrentRow(row);
    // Any modal that appears is closed; none is expected, because the custom kind goes to
    // EditCustomProperty, which opens nothing here.
    const bool settingEditor =
        WithModal([&] { DoubleClickRow(rows, row); }, [](QWidget* modal) { modal->close(); });
    EXPECT_FALSE(settingEditor);
    ASSERT_EQ(TCustomTable::Owners.size(), 1u);
    // The owner passed to the table's editor is the device dialog itself.
    EXPECT_EQ(TCustomTable::Owners[0], static_cast<QWidget*>(&dialog));
    EXPECT_EQ(rows->item(row)->text(), Row("Schedule", "weekly"));
    // The device's own table is untouched until "Да".
    EXPECT_EQ(device.Properties->FindProperty("Schedule")->Value, "daily");
}

TEST_F(DeviceSetupDialogTest, WithoutATableTheListIsEmptyAndDisabled) {
    TTablelessDevice device;
    TDevicePropertyList properties;
    properties.FillDefaults();
    TDeviceSetupDialog dialog(device, properties, nullptr);
    // Although a filled table is passed in, the device creates none, so the working table is null
    // and the list is left empty and disabled.
    EXPECT_EQ(dialog.WorkingTable(), nullptr);
    EXPECT_EQ(Rows(&dialog)->count(), 0);
    EXPECT_FALSE(Rows(&dialog)->isEnabled());
}

TEST_F(DeviceSetupDialogTest, Screenshot) {
    TSNMP_Device device;
    TDevicePropertyList& p = *device.Properties;
    // Stored in the ANSI code page, the way property values are kept.
    p.FindProperty("DeviceName")->Value = platform::Utf8ToAnsi("Коммутатор этажа 3");
    p.FindProperty("DeviceIPAddress")->Value = "192.0.2.17";
    p.FindProperty("VarConnectStateName")->Value = "SW3_LINK";
    p.FindProperty("SNMPVersion")->Value = "SNMPv3";
    p.FindProperty("SNMPv3_Flag")->Value = "AuthPriv";
    p.FindProperty("SNMP_V3_UserName")->Value = "monitor";
    TDeviceSetupDialog dialog(device, p, nullptr);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Grown only as far as the long name needs; a fresh device fits the designed size.
    EXPECT_GT(dialog.width(), 455);
    EXPECT_LT(dialog.width(), 560);
    EXPECT_EQ(dialog.height(), 373);
    TSNMP_Device fresh;
    EXPECT_EQ(TDeviceSetupDialog(fresh, *fresh.Properties, nullptr).size(), QSize(455, 373));
    setuptest::ClickRow(Rows(&dialog), 2);
    EXPECT_FALSE(qttest::SaveScreenshot(dialog, "setup-device-dialog").isEmpty());
    // Scrolls to the bottom so row 21 is visible before it is clicked.
    Rows(&dialog)->scrollToBottom();
    setuptest::ClickRow(Rows(&dialog), 21);
    EXPECT_FALSE(qttest::SaveScreenshot(dialog, "setup-device-dialog-snmpv3").isEmpty());
}

} // namespace
