// The driver setup dialog driven as a user does: the device list and its buttons, the
// property rows of the selected device, the option fields, and what "Да" and "Отмена" leave in
// the driver object.
#include "plugin/ui/setup/DriverSetupDialog.h"
#include "plugin/ui/setup/DeviceSetupDialog.h"
#include "tests/plugin/ui/setup/SetupTestSupport.h"

#include "plugin/PluginRuntime.h"
#include "plugin/PluginUi.h"

#include "core/driver/ConfigurationOptions.h"
#include "core/driver/SnmpDriver.h"
#include "ui/QtSession.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using setuptest::ClickRow;
using setuptest::DoubleClickRow;
using setuptest::Named;
using setuptest::Row;
using setuptest::Snapshot;
using setuptest::WithModal;

// The hint the description label shows until a property row is clicked; tests compare it word for
// word, so it has to change together with the dialog's own text.
const QString AddHint = "Нажмите кнопку \"Добавить\" для пополнения списка контролируемых "
                        "устройств. Вы сможете определить свойства устройства и приписать ему "
                        "логическое имя.";

// The SNMP driver, counting the setup calls and recording the additional setup's arguments.
class TRecordingDriver : public TSNMP_Driver {
public:
    // Counts calls only; the cancel test expects one begin and one cancel for a single run of
    // ShowDriverSetupDialog.
    void BeginSetup() override { ++Begun; }
    void CancelSetup() override { ++Cancelled; }
    // Records the arguments instead of opening anything, so the additional-setup test can check
    // the owner widget and the settings file name.
    void ShowAdditionalSetup(void* owner, const std::string& settingsFileName) override {
        AdditionalOwner = owner;
        AdditionalFile = settingsFileName;
    }
    // The counters start at zero in every test, because SetUp builds a new driver each time.
    int Begun = 0;
    int Cancelled = 0;
    void* AdditionalOwner = nullptr;
    std::string AdditionalFile;
};

// Each test gets a runtime whose driver is a TRecordingDriver registered through SetDriver. The
// process-wide configuration options are reset to defaults in both SetUp and TearDown, so options
// one test changes do not reach the next.
class DriverSetupDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes before anything else in SetUp, ahead of every widget the tests build.
        qttest::App();
        // ConfigurationOptions returns the shared options by reference, so assigning a
        // default-built value resets them in place.
        ConfigurationOptions() = TConfigurationOptions{};
        Runtime.Driver = std::make_unique<TRecordingDriver>();
        // The runtime keeps ownership through its unique_ptr; SetDriver receives the raw pointer.
        SetDriver(Runtime.Driver.get());
        // The additional-setup test expects the settings file to be this path with ".ini" in place
        // of ".cfg".
        Runtime.ConfigFilePath = "/opt/vantorelix/Plinvar.cfg";
    }
    void TearDown() override { ConfigurationOptions() = TConfigurationOptions{}; }

    // The static_cast holds only because SetUp always installs a TRecordingDriver.
    TRecordingDriver& Driver() { return static_cast<TRecordingDriver&>(*Runtime.Driver); }
    // The driver's own list, as opposed to the dialog's WorkingList; tests compare the two to show
    // that edits stay in the copy until "Да".
    TDeviceList& Devices() { return *Runtime.Driver->Devices; }

    // Three devices with distinct names, prefixes and ports.
    void AddThreeDevices() {
        const char* names[] = {"Коммутатор A", "Маршрутизатор B", "ИБП C"};
        for (int i = 0; i < 3; ++i) {
            // Prefixes come out as NET0, NET1 and NET2, and ports as 1610, 1611 and 1612; the
            // selection test reads 1612 back from the third device.
            TDevice& device = setuptest::AddDevice(Devices(), names[i], "NET" + std::to_string(i));
            device.Properties->SetProperty("IPPort", std::to_string(1610 + i), 1);
            // Applying makes device fields such as IPPort follow the property rows; the add test
            // reads IPPort 1611 from a copy of the second device.
            device.ApplyProperties();
        }
    }

    // The dialog over the driver, shown and active.
    std::unique_ptr<TDriverSetupDlg> Open() {
        // Built directly rather than through ShowDriverSetupDialog, so show() returns at once and
        // the test keeps driving the dialog.
        auto dialog = std::make_unique<TDriverSetupDlg>(Runtime.Driver.get(),
                                                        Runtime.ConfigFilePath, nullptr);
        dialog->show();
        // The window is made active and waited for, so simulated clicks and keys reach a focused
        // window; EXPECT is used because the function returns a value.
        QApplication::setActiveWindow(dialog.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
        return dialog;
    }

    static QListWidget* DeviceNames(QWidget* dialog) {
        return Named<QListWidget>(dialog, "DevicesListBox");
    }
    static QListWidget* Settings(QWidget* dialog) {
        return Named<QListWidget>(dialog, "SettingListBox");
    }
    static QPushButton* Button(QWidget* dialog, const char* name) {
        return Named<QPushButton>(dialog, name);
    }
    // A real left click, so the button's clicked signal fires as it would for a user.
    static void Press(QWidget* dialog, const char* name) {
        QTest::mouseClick(Button(dialog, name), Qt::LeftButton);
    }
    // Reads the visible list rather than WorkingList, so the text shown to the user is what gets
    // checked.
    static QStringList Names(QWidget* dialog) {
        QStringList names;
        for (int i = 0; i < DeviceNames(dialog)->count(); ++i)
            names << DeviceNames(dialog)->item(i)->text();
        return names;
    }
    // Renames the device open in the device setup dialog and ends that dialog with `button`.
    static void Rename(QWidget* deviceDialog, const char* suffix, const char* button) {
        QListWidget* rows = Named<QListWidget>(deviceDialog, "SettingListBox");
        // WithModal runs the first lambda and hands the modal window that appears to the second.
        WithModal([&] { DoubleClickRow(rows, 0); },
                  [&](QWidget* editor) {
                      QTest::keyClicks(Named<QLineEdit>(editor, "SettingTextEdit"), suffix);
                      Press(editor, "OkBitBtn");
                  });
        Press(deviceDialog, button);
    }

    TPluginRuntime Runtime;
};

TEST_F(DriverSetupDialogTest, WithoutDevicesOnlyAddingIsOffered) {
    auto dialog = Open();
    EXPECT_EQ(dialog->windowTitle().toStdString(),
              platform::AnsiToUtf8(Runtime.Driver->GetSetupCaption()));
    // The dialog opens at this fixed size.
    EXPECT_EQ(dialog->size(), QSize(537, 482));
    EXPECT_EQ(DeviceNames(dialog.get())->count(), 0);
    EXPECT_FALSE(DeviceNames(dialog.get())->isEnabled());
    EXPECT_FALSE(Settings(dialog.get())->isEnabled());
    EXPECT_EQ(Settings(dialog.get())->count(), 0);
    EXPECT_FALSE(Button(dialog.get(), "EditBitBtn")->isEnabled());
    EXPECT_FALSE(Button(dialog.get(), "DelBitBtn")->isEnabled());
    EXPECT_TRUE(Button(dialog.get(), "AddBitBtn")->isEnabled());
    EXPECT_TRUE(Button(dialog.get(), "AdditionalBitBtn")->isEnabled());
    EXPECT_EQ(Named<QLabel>(dialog.get(), "DescriptionLabel")->text(), AddHint);
    // An empty path from SaveScreenshot counts as failure.
    EXPECT_FALSE(qttest::SaveScreenshot(*dialog, "setup-driver-empty").isEmpty());
}

TEST_F(DriverSetupDialogTest, OpensOnTheFirstDeviceAndFollowsTheSelection) {
    AddThreeDevices();
    auto dialog = Open();
    EXPECT_EQ(Names(dialog.get()), QStringList({"Коммутатор A", "Маршрутизатор B", "ИБП C"}));
    EXPECT_EQ(DeviceNames(dialog.get())->currentRow(), 0);
    EXPECT_TRUE(Button(dialog.get(), "EditBitBtn")->isEnabled());
    EXPECT_TRUE(Button(dialog.get(), "DelBitBtn")->isEnabled());
    QListWidget* settings = Settings(dialog.get());
    // An SNMP device fills 25 property rows; row 0 is the name and row 3 the IP port.
    ASSERT_EQ(settings->count(), 25);
    EXPECT_EQ(settings->currentRow(), 0);
    // Row joins label and value; the delete test builds the same text by hand, with QChar(8)
    // between them.
    EXPECT_EQ(settings->item(0)->text(), Row("Имя устройства:", "Коммутатор A"));
    EXPECT_EQ(settings->item(3)->text(), Row("Используемый IP порт:", "1610"));
    // The hint stays until a row is clicked.
    EXPECT_EQ(Named<QLabel>(dialog.get(), "DescriptionLabel")->text(), AddHint);

    // Selecting another device refills the rows and moves the current row back to 0.
    ClickRow(DeviceNames(dialog.get()), 2);
    EXPECT_EQ(settings->item(0)->text(), Row("Имя устройства:", "ИБП C"));
    EXPECT_EQ(settings->item(3)->text(), Row("Используемый IP порт:", "1612"));
    EXPECT_EQ(settings->currentRow(), 0);
    ClickRow(settings, 7);
    EXPECT_TRUE(Named<QLabel>(dialog.get(), "DescriptionLabel")
                    ->text()
                    .startsWith("Свойство идентифицирует префикс строки роуминга."));
    // The rows are not edited here: a double click opens nothing.
    EXPECT_FALSE(
        WithModal([&] { DoubleClickRow(settings, 7); }, [](QWidget* modal) { modal->close(); }));
}

TEST_F(DriverSetupDialogTest, AddingCopiesTheSelectedDeviceOrStartsFromDefaults) {
    // Both passes start from an emptied driver list and a new dialog.
    for (const bool withDevices : {true, false}) {
        Devices().FreeAll();
        if (withDevices)
            AddThreeDevices();
        auto dialog = Open();
        if (withDevices)
            ClickRow(DeviceNames(dialog.get()), 1);
        // With nothing to copy, the new device starts from defaults, named "SNMP device" with port
        // 161.
        const QString expectedName = withDevices ? "Маршрутизатор B" : "SNMP device";
        QString shownName;
        ASSERT_TRUE(WithModal(
            [&] { Press(dialog.get(), "AddBitBtn"); },
            [&](QWidget* deviceDialog) {
                EXPECT_NE(dynamic_cast<TDeviceSetupDialog*>(deviceDialog), nullptr);
                // Read inside the modal, before the device dialog is accepted.
                shownName = Named<QListWidget>(deviceDialog, "SettingListBox")->item(0)->text();
                Press(deviceDialog, "OkBitBtn");
            }));
        EXPECT_EQ(shownName, Row("Имя устройства:", expectedName.toUtf8().constData()));
        TDeviceList& working = *dialog->WorkingList();
        const int count = withDevices ? 4 : 1;
        ASSERT_EQ(working.Count(), count);
        EXPECT_EQ(DeviceNames(dialog.get())->count(), count);
        // The new device is appended at the end and becomes the selection: with three devices it
        // lands in row 3.
        EXPECT_EQ(DeviceNames(dialog.get())->currentRow(), count - 1);
        EXPECT_EQ(DeviceNames(dialog.get())->item(count - 1)->text(), expectedName);
        // The new device's properties, applied.
        TDevice& added = *working.Device(count - 1);
        EXPECT_EQ(added.DeviceName, platform::Utf8ToAnsi(expectedName.toStdString()));
        EXPECT_EQ(added.IPPort, withDevices ? 1611 : 161);
        if (withDevices) {
            // Row 3 is the copy and row 1 its source; equal snapshots mean every property was
            // copied, not only the name.
            EXPECT_EQ(Snapshot(working)[3], Snapshot(working)[1]);
        }
        EXPECT_TRUE(DeviceNames(dialog.get())->isEnabled());
        EXPECT_TRUE(Settings(dialog.get())->isEnabled());
        EXPECT_TRUE(Button(dialog.get(), "DelBitBtn")->isEnabled());
        EXPECT_EQ(Settings(dialog.get())->item(0)->text(), shownName);
        // Nothing reaches the driver before "Да".
        EXPECT_EQ(Devices().Count(), withDevices ? 3 : 0);
    }
}

TEST_F(DriverSetupDialogTest, CancelledAddOrEditChangesNothing) {
    AddThreeDevices();
    auto dialog = Open();
    ClickRow(DeviceNames(dialog.get()), 1);
    // Taken before either dialog, so the check covers the cancelled add and the cancelled edit
    // together.
    const auto before = Snapshot(*dialog->WorkingList());
    WithModal([&] { Press(dialog.get(), "AddBitBtn"); },
              [&](QWidget* deviceDialog) { Rename(deviceDialog, " new", "CancelBitBtn"); });
    // Edits row 1, the device selected just before.
    WithModal([&] { Press(dialog.get(), "EditBitBtn"); },
              [&](QWidget* deviceDialog) { Rename(deviceDialog, " edited", "CancelBitBtn"); });
    EXPECT_EQ(Snapshot(*dialog->WorkingList()), before);
    EXPECT_EQ(Names(dialog.get()), QStringList({"Коммутатор A", "Маршрутизатор B", "ИБП C"}));
    EXPECT_EQ(DeviceNames(dialog.get())->currentRow(), 1);
}

TEST_F(DriverSetupDialogTest, EditingByButtonOrDoubleClickKeepsThePosition) {
    AddThreeDevices();
    auto dialog = Open();
    // Each pass appends "+", so after both the name ends in "++"; the two passes must edit the
    // same device.
    for (const bool doubleClick : {false, true}) {
        ClickRow(DeviceNames(dialog.get()), 1);
        const bool opened = WithModal(
            [&] {
                if (doubleClick)
                    DoubleClickRow(DeviceNames(dialog.get()), 1);
                else
                    Press(dialog.get(), "EditBitBtn");
            },
            [&](QWidget* deviceDialog) {
                EXPECT_NE(dynamic_cast<TDeviceSetupDialog*>(deviceDialog), nullptr);
                Rename(deviceDialog, "+", "OkBitBtn");
            });
        // The streamed text names the pass that opened nothing.
        EXPECT_TRUE(opened) << (doubleClick ? "double click" : "button");
    }
    EXPECT_EQ(Names(dialog.get()), QStringList({"Коммутатор A", "Маршрутизатор B++", "ИБП C"}));
    EXPECT_EQ(DeviceNames(dialog.get())->currentRow(), 1);
    EXPECT_EQ(dialog->WorkingList()->Device(1)->DeviceName,
              platform::Utf8ToAnsi("Маршрутизатор B++"));
    EXPECT_EQ(Settings(dialog.get())->item(0)->text(), Row("Имя устройства:", "Маршрутизатор B++"));
}

TEST_F(DriverSetupDialogTest, DeletingSelectsTheSamePositionOrTheLastOrNothing) {
    // Deleting keeps the same index while a device remains there, and falls back to the last row
    // otherwise: deleting row 2 of three leaves two devices and selects row 1. Deleting the only
    // device leaves no selection and disables the list, the rows and both buttons.
    struct TDelete {
        int Devices;
        int Selected;
        int After; // -1: nothing
        QStringList Left;
    };
    const TDelete cases[] = {
        {3, 0, 0, {"Маршрутизатор B", "ИБП C"}},
        {3, 1, 1, {"Коммутатор A", "ИБП C"}},
        {3, 2, 1, {"Коммутатор A", "Маршрутизатор B"}},
        {1, 0, -1, {}},
    };
    for (const TDelete& c : cases) {
        Devices().FreeAll();
        AddThreeDevices();
        // Trims the three devices from the end; the single-device case keeps only "Коммутатор A".
        while (Devices().Count() > c.Devices)
            Devices().AtFree(Devices().Count() - 1);
        auto dialog = Open();
        ClickRow(DeviceNames(dialog.get()), c.Selected);
        Press(dialog.get(), "DelBitBtn");
        EXPECT_EQ(Names(dialog.get()), c.Left) << c.Devices << "/" << c.Selected;
        EXPECT_EQ(dialog->WorkingList()->Count(), c.Left.size());
        EXPECT_EQ(DeviceNames(dialog.get())->currentRow(), c.After);
        const bool any = c.After >= 0;
        EXPECT_EQ(DeviceNames(dialog.get())->isEnabled(), any);
        EXPECT_EQ(Settings(dialog.get())->isEnabled(), any);
        EXPECT_EQ(Button(dialog.get(), "DelBitBtn")->isEnabled(), any);
        EXPECT_EQ(Button(dialog.get(), "EditBitBtn")->isEnabled(), any);
        EXPECT_EQ(Settings(dialog.get())->count(), any ? 25 : 0);
        if (any) {
            EXPECT_EQ(Settings(dialog.get())->item(0)->text(),
                      QString("Имя устройства:") + QChar(8) + c.Left[c.After]);
        }
        // Only the dialog's working copy loses a device.
        EXPECT_EQ(Devices().Count(), c.Devices); // the driver's list is untouched
    }
}

// Goes through ShowDriverSetupDialog, which blocks, hence the outer WithModal. An add, an edit, a
// delete, a check box and a spin change are all made before "Отмена", and afterwards devices and
// options must equal the snapshots.
TEST_F(DriverSetupDialogTest, CancelLeavesTheDriverExactlyAsBefore) {
    AddThreeDevices();
    TConfigurationOptions& options = ConfigurationOptions();
    options.RAPEnabled = true;
    options.RAPPort = 1234;
    options.GeneralCommandInterval = 2500;
    options.PollConcurrency = 12;
    const TConfigurationOptions optionsBefore = options;
    const auto before = Snapshot(Devices());
    // Starts true, so a false afterwards can only come from the call.
    bool result = true;
    ASSERT_TRUE(WithModal(
        [&] { result = ShowDriverSetupDialog(Runtime, 0); },
        [&](QWidget* dialog) {
            // The dialog opens on row 0, so the added device is a copy of "Коммутатор A", renamed
            // "Коммутатор A new" and appended at the end.
            WithModal([&] { Press(dialog, "AddBitBtn"); },
                      [&](QWidget* deviceDialog) { Rename(deviceDialog, " new", "OkBitBtn"); });
            ClickRow(DeviceNames(dialog), 1);
            WithModal([&] { Press(dialog, "EditBitBtn"); },
                      [&](QWidget* deviceDialog) { Rename(deviceDialog, " ed", "OkBitBtn"); });
            ClickRow(DeviceNames(dialog), 0);
            Press(dialog, "DelBitBtn");
            QTest::mouseClick(Named<QCheckBox>(dialog, "MultiThreadModeCheckBox"), Qt::LeftButton);
            Named<QSpinBox>(dialog, "PollConcurrencySpinEdit")->setValue(300);
            // Deleting row 0 removes the original "Коммутатор A", leaving the edited B first and
            // the new copy last.
            EXPECT_EQ(Names(dialog),
                      QStringList({"Маршрутизатор B ed", "ИБП C", "Коммутатор A new"}));
            Press(dialog, "CancelBitBtn");
        }));
    EXPECT_FALSE(result);
    EXPECT_EQ(Snapshot(Devices()), before);
    EXPECT_EQ(ConfigurationOptions(), optionsBefore);
    EXPECT_EQ(Driver().Begun, 1);
    EXPECT_EQ(Driver().Cancelled, 1);
}

TEST_F(DriverSetupDialogTest, YesWritesTheDevicesAndOptionsAndSwitchesRemoteAccessOff) {
    AddThreeDevices();
    TConfigurationOptions& options = ConfigurationOptions();
    options.RAPEnabled = true;
    options.RAPPort = 1234;
    options.ThreadOnPort = false;
    options.ErrorMngrDisabled = true;
    options.AutoRunServer = true;
    options.GeneralCommandInterval = 2500;
    options.CheckServerInterval = 30;
    options.PollConcurrency = 12;
    // Starts false, so a true afterwards can only come from the call.
    bool result = false;
    ASSERT_TRUE(
        WithModal([&] { result = ShowDriverSetupDialog(Runtime, 0); },
                  [&](QWidget* dialog) {
                      ClickRow(DeviceNames(dialog), 2);
                      Press(dialog, "DelBitBtn");
                      // Tab index 1 holds the option fields; they show the options set above
                      // before anything is changed.
                      Named<QTabWidget>(dialog, "PageControl")->setCurrentIndex(1);
                      EXPECT_EQ(Named<QSpinBox>(dialog, "CommandIntervalSpinEdit")->value(), 2500);
                      EXPECT_EQ(Named<QSpinBox>(dialog, "CheckServerTimeSpinEdit")->value(), 30);
                      EXPECT_EQ(Named<QSpinBox>(dialog, "PollConcurrencySpinEdit")->value(), 12);
                      EXPECT_TRUE(Named<QCheckBox>(dialog, "LockErrorClassCheckBox")->isChecked());
                      EXPECT_TRUE(Named<QCheckBox>(dialog, "AutoRunServerCheckBox")->isChecked());
                      // Each click toggles a box: multithread mode goes on, so ThreadOnPort
                      // becomes true; the error lock goes off, so ErrorMngrDisabled becomes false;
                      // and auto-run goes off.
                      for (const char* box : {"MultiThreadModeCheckBox", "LockErrorClassCheckBox",
                                              "AutoRunServerCheckBox"})
                          QTest::mouseClick(Named<QCheckBox>(dialog, box), Qt::LeftButton);
                      QSpinBox* interval = Named<QSpinBox>(dialog, "CheckServerTimeSpinEdit");
                      interval->setFocus();
                      // Selecting all first makes the typed "120" replace 30 instead of adding to
                      // it.
                      interval->selectAll();
                      QTest::keyClicks(interval, "120");
                      // Still being typed when "Да" is pressed: taken, pulled into 1..1024.
                      QSpinBox* polls = Named<QSpinBox>(dialog, "PollConcurrencySpinEdit");
                      polls->setFocus();
                      polls->selectAll();
                      QTest::keyClicks(polls, "2000");
                      Press(dialog, "OkBitBtn");
                  }));
    EXPECT_TRUE(result);
    EXPECT_EQ(Driver().Cancelled, 0);
    ASSERT_EQ(Devices().Count(), 2);
    // Deleting row 2 leaves the first two devices, with B at index 1.
    EXPECT_EQ(Devices().Device(1)->DeviceName, platform::Utf8ToAnsi("Маршрутизатор B"));
    const TConfigurationOptions& after = ConfigurationOptions();
    EXPECT_TRUE(after.ThreadOnPort);
    EXPECT_FALSE(after.ErrorMngrDisabled);
    EXPECT_FALSE(after.AutoRunServer);
    EXPECT_EQ(after.GeneralCommandInterval, 2500);
    EXPECT_EQ(after.CheckServerInterval, 120);
    // Remote access ends up off with port 6042 after "Да", whatever was set before: here it was on
    // with 1234.
    EXPECT_FALSE(after.RAPEnabled);
    EXPECT_EQ(after.RAPPort, 6042);
    EXPECT_EQ(after.PollConcurrency, MaxPollConcurrency);
    // The configuration file written from the options carries the new value.
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() /
        ("plinvar-driver-setup-" + std::to_string(getpid()) + ".cfg");
    // The list's LastError is streamed when saving fails.
    ASSERT_TRUE(Runtime.Driver->SaveConfiguration(file.string())) << Devices().LastError;
    std::ifstream in(file, std::ios::binary);
    std::string rootLine;
    // Only the first line is read; the expected text puts the two attributes next to each other at
    // the end of that line's element, before " >".
    std::getline(in, rootLine);
    in.close();
    // Removed before the checks, so a failing expectation leaves no file behind.
    std::filesystem::remove(file);
    EXPECT_NE(rootLine.find(" RAPPort=\"6042\" PollConcurrency=\"" +
                            std::to_string(MaxPollConcurrency) + "\" >"),
              std::string::npos)
        << rootLine;
}

TEST_F(DriverSetupDialogTest, TheKernelsWindowOwnsTheDialog) {
    QWidget host;
    host.show();
    // Wraps the host widget to get a platform handle; the second pass uses no owner, 0.
    const TWidgetWindow hostWindow(&host);
    const platform::HWND owners[] = {hostWindow.Handle(), 0};
    for (const platform::HWND owner : owners) {
        // A sentinel that matches neither expected parent, so a lambda that never ran cannot pass.
        QWidget* parent = reinterpret_cast<QWidget*>(1);
        Qt::WindowModality modality = Qt::NonModal;
        ASSERT_TRUE(WithModal([&] { ShowDriverSetupDialog(Runtime, owner); },
                              [&](QWidget* dialog) {
                                  parent = dialog->parentWidget();
                                  modality = dialog->windowModality();
                                  Press(dialog, "CancelBitBtn");
                              }));
        // Given a handle, the dialog is parented to the host and window-modal; without one it has
        // no parent and is application-modal.
        EXPECT_EQ(parent, owner != 0 ? &host : nullptr);
        EXPECT_EQ(modality, owner != 0 ? Qt::WindowModal : Qt::ApplicationModal);
    }
}

TEST_F(DriverSetupDialogTest, SpinFieldsTakeDigitsAndClampWhenTheFocusLeaves) {
    // WhileTyping is the text before the focus leaves: non-digits are dropped as they are typed
    // ("1x2,5" shows "125", "-25" shows "25"), but out-of-range digits stay. Leaving the field
    // clamps the value: command interval to 1..65535, server check to 1..3600, poll concurrency to
    // 1..1024. An empty field becomes 1, and 70000 becomes 65535.
    struct TSpin {
        const char* Name;
        const char* Typed;
        const char* WhileTyping;
        int Value;
    };
    const TSpin cases[] = {
        {"CommandIntervalSpinEdit", "70000", "70000", 65535},
        {"CommandIntervalSpinEdit", "0", "0", 1},
        {"CommandIntervalSpinEdit", "-25", "25", 25},
        {"CommandIntervalSpinEdit", "1x2,5", "125", 125},
        {"CommandIntervalSpinEdit", "", "", 1},
        {"CommandIntervalSpinEdit", "99999999999999999999", "99999999999999999999", 65535},
        {"CheckServerTimeSpinEdit", "0", "0", 1},
        {"CheckServerTimeSpinEdit", "3601", "3601", 3600},
        {"CheckServerTimeSpinEdit", "3600", "3600", 3600},
        {"PollConcurrencySpinEdit", "0", "0", 1},
        {"PollConcurrencySpinEdit", "1025", "1025", 1024},
        {"PollConcurrencySpinEdit", "1024", "1024", 1024},
        {"PollConcurrencySpinEdit", "", "", 1},
    };
    auto dialog = Open();
    Named<QTabWidget>(dialog.get(), "PageControl")->setCurrentIndex(1);
    // Used only as a focus target on the same page.
    QCheckBox* elsewhere = Named<QCheckBox>(dialog.get(), "AutoRunServerCheckBox");
    for (const TSpin& c : cases) {
        QSpinBox* spin = Named<QSpinBox>(dialog.get(), c.Name);
        // Each case starts from 500, so the clamped result cannot be left over from the previous
        // case.
        spin->setValue(500);
        spin->setFocus();
        // Ctrl+A and Backspace empty the field before typing.
        QTest::keyClick(spin, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(spin, Qt::Key_Backspace);
        QTest::keyClicks(spin, c.Typed);
        EXPECT_EQ(spin->text(), c.WhileTyping) << c.Name << " " << c.Typed;
        elsewhere->setFocus();
        // The clamping depends on the focus really leaving, so that is checked first.
        EXPECT_FALSE(spin->hasFocus());
        EXPECT_EQ(spin->value(), c.Value) << c.Name << " " << c.Typed;
        EXPECT_EQ(spin->text(), QString::number(c.Value)) << c.Name << " " << c.Typed;
    }
}

TEST_F(DriverSetupDialogTest, AdditionalSetupGetsTheDialogAndTheSettingsFile) {
    auto dialog = Open();
    Named<QTabWidget>(dialog.get(), "PageControl")->setCurrentIndex(1);
    Press(dialog.get(), "AdditionalBitBtn");
    // The dialog itself is passed as the owner of the driver's additional setup.
    EXPECT_EQ(Driver().AdditionalOwner, static_cast<QWidget*>(dialog.get()));
    EXPECT_EQ(Driver().AdditionalFile, "/opt/vantorelix/Plinvar.ini");

    // A driver without additional setup has the button disabled.
    TDriver plain;
    // Built over a plain TDriver rather than the SNMP driver, and never shown; the button state is
    // checked right after construction.
    TDriverSetupDlg plainDialog(&plain, "/opt/vantorelix/Plinvar.cfg", nullptr);
    EXPECT_FALSE(Button(&plainDialog, "AdditionalBitBtn")->isEnabled());
}

TEST_F(DriverSetupDialogTest, WithoutADriverNothingIsWrittenBack) {
    ConfigurationOptions().GeneralCommandInterval = 777;
    ConfigurationOptions().RAPEnabled = true;
    // With no driver there is no working list, Add does nothing, and "Да" still accepts. The
    // options keep 777, and remote access stays on, which differs from the run with a driver,
    // where "Да" switches it off.
    TDriverSetupDlg dialog(nullptr, "", nullptr);
    dialog.show();
    EXPECT_EQ(dialog.WorkingList(), nullptr);
    Press(&dialog, "AddBitBtn");
    EXPECT_EQ(DeviceNames(&dialog)->count(), 0);
    Press(&dialog, "OkBitBtn");
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(ConfigurationOptions().GeneralCommandInterval, 777);
    EXPECT_TRUE(ConfigurationOptions().RAPEnabled);
}

TEST_F(DriverSetupDialogTest, ScreenshotsOfBothPages) {
    AddThreeDevices();
    // Two devices remain, so both list rows and the first device's changed properties appear in
    // the shot.
    Devices().AtFree(2);
    TDevicePropertyList& p = *Devices().Device(0)->Properties;
    p.SetProperty("DeviceIPAddress", "192.0.2.10", 0);
    p.SetProperty("VarConnectStateName", "SWA_LINK", 5);
    p.SetProperty("SNMPVersion", "SNMPv2c", 4);
    ConfigurationOptions().ErrorMngrDisabled = true;
    auto dialog = Open();
    // Clicking a row replaces the add hint with that property's description before the shot.
    ClickRow(Settings(dialog.get()), 1);
    EXPECT_FALSE(qttest::SaveScreenshot(*dialog, "setup-driver-general").isEmpty());
    Named<QTabWidget>(dialog.get(), "PageControl")->setCurrentIndex(1);
    EXPECT_FALSE(qttest::SaveScreenshot(*dialog, "setup-driver-additional").isEmpty());
}

} // namespace
