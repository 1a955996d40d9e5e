// The server window under Qt's offscreen platform: what its start-up writes into the block, the
// status page it fills from the block, its device list, terminal lock, log limit and timer.
// Screenshots of every page are left in the build's test-artifacts folder.
#include "server/ServerWindow.h"
#include "server/ServerPolling.h"
#include "server/ServerState.h"

#include "core/driver/DeviceList.h"
#include "core/driver/SnmpDriver.h"
#include "core/intercom/IntercomInterface.h"
#include "platform/AnsiText.h"
#include "platform/Process.h"
#include "platform/Ticks.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextBlock>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Builds the one QApplication that every test in the process shares. argc and argv are
// function-local statics because QApplication keeps referring to them after construction. Later
// calls only return the instance that already exists.
QApplication& App() {
    static int argc = 1;
    static char name[] = "server_window_tests";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication application(argc, argv);
    return application;
}

// The configuration has two enabled sessions. The device-list test expects exactly these two
// names, in this order, and the start-up test expects a device count of 2.
constexpr const char* TwoDevices =
    "<SNMP ThreadOnPort=\"False\" ErrorMngrDisabled=\"True\" >\n"
    "   <device>\n"
    "      <session DeviceName=\"Agent A\" RoutingPrefix=\"SNMPA\" Enabled=\"TRUE\" />\n"
    "   </device>\n"
    "   <device>\n"
    "      <session DeviceName=\"Agent B\" RoutingPrefix=\"SNMPB\" Enabled=\"TRUE\" />\n"
    "   </device>\n"
    "</SNMP>\n";

// Each test gets its own instance name and its own temporary directory holding the configuration
// and ini files. A driver, the plug-in's side of the block and the server's side of the block are
// connected before the window is created.
class ServerWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        // The instance name combines the process id with the test's name. That way two test
        // processes, or two tests in one run, never share an instance or a directory.
        const std::string instance =
            "win" + std::to_string(platform::GetCurrentProcessId()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
        ::setenv("VANTORELIX_INSTANCE", instance.c_str(), 1);
        Dir = fs::temp_directory_path() / ("plinvar-" + instance);
        // A directory left behind by an aborted run with the same process id and test name is
        // emptied first, so no old files leak into this test.
        fs::remove_all(Dir);
        fs::create_directories(Dir);
        std::ofstream(Dir / "Plinvar.cfg") << TwoDevices;
        std::ofstream(Dir / "Plinvar.ini") << "[server]\ndelay_on_start=0\n";

        // The driver must be registered before either block is created, because both are opened by
        // the driver's data file name. TearDown unregisters it only after the window and both
        // blocks are gone.
        SetDriver(&Driver);
        // The plug-in's side: the block with two tags and a live kernel window.
        Plugin = TIntercomInterface::Create(Driver.GetDataFileName(), 2);
        ASSERT_TRUE(Plugin->IsMapped());
        SetServerSlot(0);
        // Each tag record is zeroed and then given only its name; the start-up test's tag counter
        // reads 2.
        for (const char* name : {"TAG_A", "TAG_B"}) {
            TVariableInfo info;
            std::memset(&info, 0, sizeof info);
            info.TagName.Set(name);
            ASSERT_TRUE(Plugin->StaticTags.Add(info));
        }
        // The host window's procedure answers 0 to every message. Its existence is what the timer
        // checks: the timer test destroys it, and the window then hides.
        HostWindow = platform::CreateWindowHandle(
            [](platform::HWND, uint32_t, uintptr_t, intptr_t) { return intptr_t(0); });
        Plugin->Info.SetDmlName(platform::Utf8ToAnsi("Ядро Vantorelix"));
        // Driver state 2 is the state whose text the start-up test expects in DmlStateEdit.
        Plugin->Info.SetDmlState(2);
        Plugin->Info.SetHostWindow(HostWindow);

        auto& server = Server();
        server.ConfigFileName = (Dir / "Plinvar.cfg").string();
        server.Channel = TIntercomInterface::Create(Driver.GetDataFileName());
        ASSERT_TRUE(server.Channel->IsMapped());
        // The window is created last, after the configuration path and the channel are in place.
        // Its construction is what writes the process id, its handle and the active flag into the
        // block, as the first test checks.
        Window = std::make_unique<TServerWindow>();
    }

    // Teardown runs in reverse order of setup. The window goes first so it stops using the
    // channel, then the channel, the plug-in side, the host window and the driver.
    void TearDown() override {
        Window.reset();
        Server().Channel.reset();
        Plugin.reset();
        // HostWindow is 0 here when the timer test has already destroyed the host window itself.
        if (HostWindow != 0) {
            platform::DestroyWindowHandle(HostWindow);
        }
        SetDriver(nullptr);
        fs::remove_all(Dir);
        ::unsetenv("VANTORELIX_INSTANCE");
    }

    // A missing child is recorded as a failure that names the object, and nullptr is returned.
    template <typename T> T* Child(const char* name) {
        T* child = Window->findChild<T*>(name);
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    QString Field(const char* name) { return Child<QLineEdit>(name)->text(); }

    fs::path Dir;
    TSNMP_Driver Driver;
    std::unique_ptr<TIntercomInterface> Plugin;
    platform::HWND HostWindow = 0;
    std::unique_ptr<TServerWindow> Window;
};

// Start-up must leave the server's process id, window handle and active flag in the block, and
// must fill every status field.
TEST_F(ServerWindowTest, StartUpAnnouncesTheServerAndFillsTheStatusPage) {
    EXPECT_EQ(Plugin->ServerData.GetProcessId(), platform::GetCurrentProcessId());
    EXPECT_EQ(Plugin->ServerData.GetWindowHandle(), Window->Handle());
    EXPECT_EQ(Plugin->ServerData.GetActive(), 1);

    // Until a terminal refresh runs, the timeout, cycle and link fields hold the dash placeholder.
    // The process id and the handle show as decimal numbers.
    struct Case {
        const char* Field;
        QString Text;
    };
    const Case cases[] = {
        {"DmlNameEdit", QString::fromUtf8("Ядро Vantorelix")},
        {"DmlStateEdit", QString::fromUtf8("В работе")},
        {"DmlTagCounterEdit", "2"},
        {"DmlTransactionIdEdit", "0"},
        {"ConfigFileNameEdit", QString::fromStdString((Dir / "Plinvar.cfg").string())},
        {"DeviceCountEdit", "2"},
        {"PIDEdit", QString::number(platform::GetCurrentProcessId())},
        {"WindowHandleEdit", QString::number(Window->Handle())},
        {"TerminalIdEdit", "0"},
        {"RequestTimeOutEdit", "-------"},
        {"RequestCycleEdit", "-------"},
        {"LinkStateEdit", "-------"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Field(c.Field), c.Text) << c.Field;
    }
    // The title is the driver's title converted from ANSI to UTF-8.
    EXPECT_EQ(Window->windowTitle(),
              QString::fromStdString(platform::AnsiToUtf8(Driver.GetTitle())));
}

TEST_F(ServerWindowTest, DriverStateTextsAndUnknownStates) {
    struct Case {
        uint8_t State;
        const char* Text;
    };
    // 4 and above are the driver thread's marks: the field keeps what it showed.
    const Case cases[] = {{0, "Неизвестно"}, {4, "Неизвестно"},  {1, "Инициализация"},
                          {3, "Остановлен"}, {11, "Остановлен"}, {2, "В работе"}};
    // The cases run in sequence on one field, so their order matters. State 4 follows 0 and must
    // leave the unknown text, and 11 follows 3 and must leave the stopped text; a table in a
    // different order would test something else.
    for (const auto& c : cases) {
        Plugin->Info.SetDmlState(c.State);
        Window->UpdateStatusPage();
        EXPECT_EQ(Field("DmlStateEdit"), QString::fromUtf8(c.Text)) << int(c.State);
    }
}

// After start-up the list is enabled with the first device chosen, and the terminals start locked.
TEST_F(ServerWindowTest, DeviceListSelectsTheFirstDevice) {
    auto* box = Child<QComboBox>("DeviceListComboBox");
    ASSERT_EQ(box->count(), 2);
    EXPECT_EQ(box->itemText(0), "Agent A");
    EXPECT_EQ(box->itemText(1), "Agent B");
    EXPECT_TRUE(box->isEnabled());
    EXPECT_EQ(box->currentIndex(), 0);
    EXPECT_TRUE(Child<QCheckBox>("LockTerminalChkBox")->isChecked());
}

// 600 messages numbered 0 to 599 go in. Keeping 501 lines leaves 99 through 599 (599 − 99 + 1 =
// 501), each written as "(number) text".
TEST_F(ServerWindowTest, LogKeepsTheLast501Lines) {
    for (int i = 0; i < 600; ++i) {
        Window->OnLogMessage(i, "message " + std::to_string(i));
    }
    auto* log = Child<QPlainTextEdit>("LogMemo");
    ASSERT_EQ(log->document()->blockCount(), 501);
    EXPECT_EQ(log->document()->firstBlock().text(), "(99) message 99");
    EXPECT_EQ(log->document()->lastBlock().text(), "(599) message 599");

    // The reporter's own message reaches the log through the window's handle.
    platform::SendMessage(Window->Handle(), LogMessage, uintptr_t(intptr_t(-7)),
                          intptr_t("by message"));
    // The message sent through the window's handle carries its number in the first parameter and a
    // pointer to its text in the second. It appends a line and drops the oldest one, so the count
    // stays at 501.
    EXPECT_EQ(log->document()->lastBlock().text(), "(-7) by message");
    EXPECT_EQ(log->document()->blockCount(), 501);
}

// While the lock box is checked, a refresh leaves both the memo and the link field untouched. Once
// it is unchecked, the refresh copies the polling texts in.
TEST_F(ServerWindowTest, LockedTerminalsAreNotRefreshed) {
    auto* requests = Child<QPlainTextEdit>("RequestsMemo");
    requests->setPlainText("before");
    Window->OnTerminalRefresh(0);
    EXPECT_EQ(requests->toPlainText(), "before");
    EXPECT_EQ(Field("LinkStateEdit"), "-------");

    Child<QCheckBox>("LockTerminalChkBox")->setChecked(false);
    Window->OnTerminalRefresh(0);
    // The expected texts come from the same PollingTexts snapshot that the refresh just copied.
    const TSelectedDeviceTexts texts = PollingTexts();
    EXPECT_EQ(requests->toPlainText(), QString::fromStdString(texts.RequestsText));
    EXPECT_EQ(Field("LinkStateEdit"), QString::fromStdString(texts.LinkStateText));
}

// The terminals break lines with CR LF: a memo whose text did not change is left alone (its
// scroll position stays), while a changed text replaces it. For both memos.
TEST_F(ServerWindowTest, UnchangedTerminalTextLeavesTheMemoAndItsScrollPosition) {
    Child<QCheckBox>("LockTerminalChkBox")->setChecked(false);
    Window->resize(600, 400);
    Window->show();
    struct TCase {
        const char* Memo;
        // What picks the terminal that OnTerminalRefresh updates: 0 for the requests memo and 1
        // for the commands memo, as in the cases below.
        uintptr_t What;
        void (*Publish)(const std::string&);
    };
    const TCase cases[] = {
        {"RequestsMemo", 0,
         [](const std::string& text) { ServerRuntime().SetRequestTexts(text, "1", "2", "True"); }},
        {"CommandsMemo", 1, [](const std::string& text) { ServerRuntime().SetCommandsText(text); }},
    };
    // This builds 200 lines joined by CR LF, with no break after the last one. The memo must show
    // exactly 200 blocks, so each CR LF counts as a single line break.
    std::string text;
    for (int line = 0; line < 200; ++line) {
        text += (line > 0 ? "\r\n" : "") + std::string("line ") + std::to_string(line);
    }
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Memo);
        auto* memo = Child<QPlainTextEdit>(c.Memo);
        c.Publish(text);
        Window->OnTerminalRefresh(c.What);
        ASSERT_EQ(memo->document()->blockCount(), 200);
        EXPECT_EQ(memo->document()->findBlockByNumber(199).text(), "line 199");
        // Processing events lets the layout compute the scroll range before it is checked.
        QApplication::processEvents();
        QScrollBar* bar = memo->verticalScrollBar();
        ASSERT_GT(bar->maximum(), 20) << "the memo does not scroll";
        bar->setValue(20);
        // Refreshing the same text again must change neither the document revision nor the scroll
        // position.
        const int revision = memo->document()->revision();

        Window->OnTerminalRefresh(c.What); // the same text again
        QApplication::processEvents();
        EXPECT_EQ(memo->document()->revision(), revision);
        EXPECT_EQ(bar->value(), 20);

        // One extra line changes the text, so the memo is replaced: 201 blocks and a new revision.
        c.Publish(text + "\r\nline 200");
        Window->OnTerminalRefresh(c.What);
        EXPECT_EQ(memo->document()->blockCount(), 201);
        EXPECT_NE(memo->document()->revision(), revision);
    }
}

// The transaction id goes from 65535 to 65536 on one tick, and the next tick turns 65536 into 0.
// After ticking, polling is running.
TEST_F(ServerWindowTest, TimerBeatsAndEndsWithTheKernelWindow) {
    Plugin->ServerData.SetServerTransactionId(65535);
    Window->OnGeneralTimer();
    EXPECT_EQ(Plugin->ServerData.GetServerTransactionId(), 65536);
    Window->OnGeneralTimer();
    EXPECT_EQ(Plugin->ServerData.GetServerTransactionId(), 0);
    EXPECT_TRUE(PollingRunning());

    // The window is shown before the host window disappears, so the hiding that the next tick
    // causes can be observed.
    platform::DestroyWindowHandle(HostWindow);
    HostWindow = 0;
    Window->show();
    Window->OnGeneralTimer();
    EXPECT_FALSE(Window->isVisible());
}

// The names array covers three pages, indexed in the same order as PageControl's tabs.
TEST_F(ServerWindowTest, ScreenshotOfEveryPage) {
    Window->show();
    for (int i = 0; i < 30; ++i) {
        Window->OnLogMessage(-i, "log line " + std::to_string(i));
    }
    auto* pages = Child<QTabWidget>("PageControl");
    // The artifacts folder is created first, because saving the grabbed image fails when its
    // folder is missing.
    fs::create_directories(PLINVAR_ARTIFACTS);
    const char* names[] = {"status", "devices", "log"};
    for (int i = 0; i < pages->count(); ++i) {
        pages->setCurrentIndex(i);
        QApplication::processEvents();
        const QString file =
            QString(PLINVAR_ARTIFACTS) + "/server-window-idle-" + names[i] + ".png";
        EXPECT_TRUE(Window->grab().save(file)) << file.toStdString();
    }
}

} // namespace
