// The server window while its polling threads poll a real snmpd on loopback (the example's agent
// and request configuration): the request terminal shows the device's live polling output, the
// statistics fill in, a command batch shows in the command terminal, and every page, the inner
// ones of the devices page included, is saved as a screenshot.
#include "server/ServerPolling.h"
#include "server/ServerState.h"
#include "server/ServerWindow.h"
#include "tests/common/DriverConfig.h"
#include "tests/snmp/SnmpdRunner.h"
#include "tests/ui/QtTestSupport.h"

#include "core/driver/SnmpDriver.h"
#include "core/intercom/IntercomInterface.h"
#include "platform/AnsiText.h"
#include "platform/Process.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

class ServerWindowLive : public ::testing::Test {
protected:
    void SetUp() override {
        qttest::App();
        const std::string instance = "winlive" + std::to_string(platform::GetCurrentProcessId());
        ::setenv("VANTORELIX_INSTANCE", instance.c_str(), 1);
        Dir = fs::temp_directory_path() / ("plinvar-" + instance);
        fs::remove_all(Dir);
        fs::create_directories(Dir);

        const fs::path examples = PLINVAR_EXAMPLES;
        ASSERT_TRUE(Agent.Start(snmptest::ExampleAgentConfig((examples / "snmpd.conf").string())))
            << Agent.Log();
        testconfig::TSnmpDevice device;
        device.Name = "SNMP agent 1";
        device.Port = Agent.PortText();
        device.ReqwestInterval = 300;
        testconfig::TSnmpDevice silent = device;
        silent.Name = "SNMP agent 2";
        silent.Prefix = "SNMP2";
        std::ofstream(Dir / "Plinvar.cfg") << testconfig::Configuration({}, {device, silent});
        fs::copy_file(examples / "Plinvar.xml", Dir / "Plinvar.xml");
        std::ofstream(Dir / "Plinvar.ini") << "[server]\ndelay_on_start=0\n";

        SetDriver(&Driver);
        // The plug-in's side: the example's first tags of the device and a live kernel window.
        const char* const tags[][2] = {
            {"UPTIME_S", "1"}, {"SERVICES", "2"}, {"LEVEL", "4"}, {"LOAD_PCT", "6"}};
        Plugin = TIntercomInterface::Create(Driver.GetDataFileName(), int32_t(std::size(tags)));
        ASSERT_TRUE(Plugin->IsMapped());
        SetServerSlot(0);
        int32_t id = 101;
        for (const auto& tag : tags) {
            TVariableInfo info;
            std::memset(&info, 0, sizeof info);
            info.Id.Set(id++);
            info.TagName.Set(tag[0]);
            info.Routing.Set(std::string("SNMP1: DEVICE=1; ADDRESS=") + tag[1]);
            info.Bound2.Set(1e9f);
            ASSERT_TRUE(Plugin->StaticTags.Add(info));
        }
        HostWindow = platform::CreateWindowHandle(
            [](platform::HWND, uint32_t, uintptr_t, intptr_t) { return intptr_t(0); });
        Plugin->Info.SetDmlName(platform::Utf8ToAnsi("Ядро Vantorelix"));
        Plugin->Info.SetDmlState(2);
        Plugin->Info.SetHostWindow(HostWindow);

        auto& server = Server();
        server.ConfigFileName = (Dir / "Plinvar.cfg").string();
        server.Channel = TIntercomInterface::Create(Driver.GetDataFileName());
        ASSERT_TRUE(server.Channel->IsMapped());
        Window = std::make_unique<TServerWindow>();
        Window->show();
    }

    void TearDown() override {
        Window.reset();
        Server().Channel.reset();
        Plugin.reset();
        if (HostWindow != 0)
            platform::DestroyWindowHandle(HostWindow);
        SetDriver(nullptr);
        Agent.Stop();
        std::error_code ec;
        fs::remove_all(Dir, ec);
        ::unsetenv("VANTORELIX_INSTANCE");
    }

    template <typename T> T* Child(const char* name) {
        T* child = Window->findChild<T*>(name);
        EXPECT_NE(child, nullptr) << name;
        return child;
    }

    // No label or number of the status page is cut, whatever driver state it shows (the
    // configuration file's path may be longer than its field, which then shows its end).
    void ExpectStatusTextsWhole() {
        QWidget* page = Child<QTabWidget>("PageControl")->widget(0);
        for (uint8_t state : {0, 1, 2, 3}) {
            Plugin->Info.SetDmlState(state);
            Window->UpdateStatusPage();
            for (QLabel* label : page->findChildren<QLabel*>()) {
                EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
            }
            for (QLineEdit* field : page->findChildren<QLineEdit*>()) {
                if (field->objectName() == "ConfigFileNameEdit")
                    continue;
                const int needed = field->fontMetrics().horizontalAdvance(field->text()) + 8;
                EXPECT_LE(needed, field->width())
                    << field->objectName().toStdString() << ": " << field->text().toStdString();
                EXPECT_GE(field->height(), field->sizeHint().height())
                    << field->objectName().toStdString();
            }
        }
        Plugin->Info.SetDmlState(2);
    }

    fs::path Dir;
    snmptest::TSnmpdRunner Agent;
    TSNMP_Driver Driver;
    std::unique_ptr<TIntercomInterface> Plugin;
    platform::HWND HostWindow = 0;
    std::unique_ptr<TServerWindow> Window;
};

TEST_F(ServerWindowLive, TerminalsShowTheChosenDevicesLiveOutput) {
    auto* pages = Child<QTabWidget>("PageControl");
    auto* devicePages = Child<QTabWidget>("DevicePageControl");
    auto* requests = Child<QPlainTextEdit>("RequestsMemo");
    auto* commands = Child<QPlainTextEdit>("CommandsMemo");
    pages->setCurrentIndex(1);
    ASSERT_EQ(Child<QComboBox>("DeviceListComboBox")->currentText(), "SNMP agent 1");
    // The user unlocks the terminals; the first timer tick starts polling.
    auto* lock = Child<QCheckBox>("LockTerminalChkBox");
    QTest::mouseClick(lock, Qt::LeftButton, {}, QPoint(8, lock->height() / 2));
    ASSERT_FALSE(lock->isChecked());

    // A whole poll of the chosen device: its name, the three requests read, the end line.
    const QString polled = QString::fromUtf8("Опрашивается устройство: SNMP agent 1");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QString text = requests->toPlainText();
            return text.contains(polled) && text.contains("READING OK");
        },
        15000))
        << requests->toPlainText().toStdString();
    EXPECT_TRUE(requests->toPlainText().contains("Read from device: Length=6 REQ_OK"));
    for (const char* field : {"RequestTimeOutEdit", "RequestCycleEdit", "LinkStateEdit"}) {
        const QString text = Child<QLineEdit>(field)->text();
        EXPECT_NE(text, "-------") << field;
        EXPECT_FALSE(text.isEmpty()) << field;
    }

    // A command batch for the device, posted as the plug-in posts one, shows in its terminal.
    auto& batch = Plugin->Commands;
    ASSERT_TRUE(batch.Reset());
    TCommandRecord command;
    std::memset(&command, 0, sizeof command);
    command.TagId.Set(103);
    command.DeviceName.Set("SNMP1");
    command.DeviceAddress.Set(1);
    command.Address.Set(4);
    command.Value.Set(42.0f);
    command.Value2.Set(25.0f);
    batch.SetDeviceName("SNMP1");
    ASSERT_TRUE(batch.Add(command));
    ASSERT_TRUE(batch.Commit());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !commands->toPlainText().isEmpty(); }, 10000))
        << "command state " << int(batch.GetState());

    for (int i = 0; i < 12; ++i)
        Window->OnLogMessage(-i, platform::Utf8ToAnsi("Строка журнала ") + std::to_string(i));

    // Every page and inner page, with the output it showed.
    pages->setCurrentIndex(0);
    QApplication::processEvents();
    ExpectStatusTextsWhole();
    Window->UpdateStatusPage();
    EXPECT_FALSE(qttest::SaveScreenshot(*Window, "server-window-status").isEmpty());
    pages->setCurrentIndex(1);
    const char* inner[] = {"requests", "commands", "statistics"};
    for (int i = 0; i < devicePages->count(); ++i) {
        devicePages->setCurrentIndex(i);
        QApplication::processEvents();
        EXPECT_FALSE(qttest::SaveScreenshot(*Window, QString("server-window-devices-") + inner[i])
                         .isEmpty());
    }
    pages->setCurrentIndex(2);
    EXPECT_FALSE(qttest::SaveScreenshot(*Window, "server-window-log").isEmpty());
}

} // namespace
