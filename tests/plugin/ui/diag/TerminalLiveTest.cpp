// The driver information window with live data: the plug-in runtime in this process (a kernel
// window of its own, the example's tags), the real Plinvar.srv started by the driver thread, and
// a private snmpd on the loopback address that the server polls. Checks that the window shows
// the polled device's own output and the output of a command the kernel wrote, and keeps
// screenshots of its three pages.
#include "plugin/PluginRuntime.h"
#include "plugin/PluginUi.h"

#include "tests/snmp/SnmpdRunner.h"
#include "tests/ui/QtTestSupport.h"

#include "kernel/KernelTags.h"
#include "kernel/TagDatabase.h"

#include "core/intercom/IntercomInterface.h"
#include "platform/AnsiText.h"
#include "platform/Process.h"
#include "platform/WindowMessages.h"
#include "ui/QtSession.h"

#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t KernelMessage = platform::WM_USER + 100;

TEST(TerminalLiveTest, ShowsTheOutputOfADevicePollingARealAgent) {
    qttest::App();
    TQtSession session; // answers the kernel window's data blocks while Qt waits
    setenv("VANTORELIX_INSTANCE", ("dl" + std::to_string(getpid())).c_str(), 1);
    char pattern[] = "/tmp/plinvar-diaglive-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;

    snmptest::TSnmpdRunner agent;
    ASSERT_TRUE(agent.Start(snmptest::ExampleAgentConfig(PLINVAR_EXAMPLES "/snmpd.conf")))
        << agent.Log();
    fs::copy_file(PLINVAR_SERVER, dir + "/Plinvar.srv");
    fs::copy_file(PLINVAR_EXAMPLES "/Plinvar.xml", dir + "/Plinvar.xml");
    std::ifstream example(PLINVAR_EXAMPLES "/Plinvar.cfg", std::ios::binary);
    std::string config((std::istreambuf_iterator<char>(example)), {});
    for (size_t at = config.find("16161"); at != std::string::npos; at = config.find("16161"))
        config.replace(at, 5, agent.PortText());
    std::ofstream(dir + "/Plinvar.cfg", std::ios::binary) << config;

    TTagDatabase database;
    std::string error;
    ASSERT_TRUE(database.LoadFromFile(PLINVAR_EXAMPLES "/tags.db", error)) << error;
    TKernelTags tags;
    ASSERT_TRUE(tags.Load(database.Tags, error)) << error;
    const platform::HWND kernel = platform::CreateWindowHandle(
        [](platform::HWND, uint32_t msg, uintptr_t wParam, intptr_t) -> intptr_t {
            return msg == KernelMessage && wParam == DataBlockWParam ? intptr_t(DataBlockWParam)
                                                                     : 0;
        });
    ASSERT_NE(kernel, 0u);

    {
        TPluginRuntime runtime;
        THostRecord host{};
        host.HostWindow.Set(kernel);
        host.MessageId.Set(KernelMessage);
        host.DriverId.Set(7);
        host.KernelDirectory.Set(dir + "/");
        ASSERT_EQ(runtime.Init(host), DlmOk);
        ASSERT_EQ(runtime.Run(), DlmOk);
        TIntercomInterface& block = *runtime.Channel;
        block.Terminal.SetOwner(0);
        // The server started by the driver thread polls the agent and writes the first device's
        // output: the agent's answers are in it.
        const bool polled = QTest::qWaitFor(
            [&] {
                TTerminalInfo info;
                return block.Terminal.GetInfo(0, info) && info.LinkUp != 0 &&
                       block.Terminal.Read().find("READING OK") != std::string::npos;
            },
            30000);
        ASSERT_TRUE(polled) << platform::AnsiToUtf8(block.Terminal.Read());

        // The kernel writes the writable level of the first agent: the server sends it and
        // writes the command's output into the commands terminal.
        int32_t levelId = -1;
        for (const TVariableInfo& info : database.Tags)
            if (std::string(info.TagName.Get()) == "AGENT1_LEVEL")
                levelId = info.Id.Get();
        ASSERT_GE(levelId, 0);
        std::vector<uint8_t> command(DataBlockSize(1));
        auto* header = reinterpret_cast<TDataBlockHeader*>(command.data());
        header->DriverId.Set(7);
        header->Count.Set(1);
        DataBlockItemAt(command.data(), 0)->TagId.Set(levelId);
        DataBlockItemAt(command.data(), 0)->Value.Set(42.0f);
        const int32_t commandsBefore = block.CommandsTerminal.GetCounter();
        ASSERT_EQ(runtime.WriteData(command.data(), 1), DlmOk);
        const bool commanded = QTest::qWaitFor(
            [&] {
                return block.CommandsTerminal.GetCounter() != commandsBefore &&
                       !block.CommandsTerminal.Read().empty();
            },
            20000);
        ASSERT_TRUE(commanded);

        bool seen = false;
        qttest::WhenModal([&](QWidget* window) {
            seen = true;
            auto* memo = window->findChild<QPlainTextEdit*>("TerminalMemo");
            auto* pages = window->findChild<QTabWidget*>("PageControl");
            const bool shown =
                QTest::qWaitFor([&] { return memo->toPlainText().contains("READING OK"); }, 5000);
            EXPECT_TRUE(shown);
            EXPECT_EQ(window->findChild<QLabel*>("ConnectionStatePanel")->text(),
                      QStringLiteral("Ok"));
            EXPECT_EQ(window->findChild<QListWidget*>("DeviceListBox")->count(), 2);
            EXPECT_NE(window->findChild<QLabel*>("FrequensyPanel")->text(), QStringLiteral("3000"));
            EXPECT_FALSE(window->findChild<QPlainTextEdit*>("CommandsTerminalMemo")
                             ->toPlainText()
                             .isEmpty());
            const char* names[] = {"diag-terminal-polling", "diag-terminal-commands",
                                   "diag-terminal-service"};
            for (int page = 0; page < 3; ++page) {
                pages->setCurrentIndex(page);
                QTest::qWait(50);
                EXPECT_FALSE(qttest::SaveScreenshot(*window, names[page]).isEmpty());
            }
            QTest::mouseClick(window->findChild<QPushButton*>("OkBitBtn"), Qt::LeftButton);
            if (window->isVisible())
                window->close();
        });
        ShowTerminalWindow(runtime, kernel);
        EXPECT_TRUE(seen);

        runtime.Stop();
        runtime.Done();
    }
    platform::DestroyWindowHandle(kernel);
    agent.Stop();
    std::error_code ec;
    fs::remove_all(dir, ec);
    unsetenv("VANTORELIX_INSTANCE");
}

} // namespace
