// The kernel host's window over the whole chain, in-process: the real Plinvar.dlm loaded from a
// kernel directory with the example's tags, the real Plinvar.srv it starts, a private snmpd on
// loopback. The window's rows fill with the agent's converted values, a value written from the
// window reaches the plug-in, and the window is saved as a screenshot with its live values.
#include "kernel/KernelHost.h"
#include "kernel/KernelWindow.h"
#include "tests/snmp/SnmpdRunner.h"
#include "tests/ui/QtTestSupport.h"
#include "ui/QtSession.h"

#include "core/intercom/IntercomInterface.h"
#include "platform/Process.h"
#include "platform/RuntimeDirectory.h"

#include <QAction>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <sys/mman.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class KernelWindowChain : public ::testing::Test {
protected:
    void SetUp() override {
        qttest::App();
        Session = std::make_unique<TQtSession>();
        Instance = "kwc" + std::to_string(getpid());
        setenv("VANTORELIX_INSTANCE", Instance.c_str(), 1);
        Dir = fs::temp_directory_path() / ("plinvar-window-chain-" + Instance);
        fs::remove_all(Dir);
        fs::create_directories(Dir);
        const fs::path examples = PLINVAR_EXAMPLES;
        ASSERT_TRUE(Agent.Start(snmptest::ExampleAgentConfig((examples / "snmpd.conf").string())))
            << Agent.Log();
        // The example's kernel directory, its devices polling this test's agent.
        fs::copy_file(PLINVAR_PLUGIN, Dir / "Plinvar.dlm");
        fs::copy_file(PLINVAR_SERVER, Dir / "Plinvar.srv");
        fs::copy_file(examples / "Plinvar.xml", Dir / "Plinvar.xml");
        fs::copy_file(examples / "tags.db", Dir / "tags.db");
        std::ofstream(Dir / "Plinvar.cfg") << std::regex_replace(
            ReadFile(examples / "Plinvar.cfg"), std::regex("16161"), Agent.PortText());
        std::ofstream(Dir / "Plinvar.ini") << "[server]\ndelay_on_start=0\n[DLM]\n"
                                              "Thread_Delay_Time=100\n";
        Out = std::tmpfile();
        Diagnostics = std::tmpfile();
        Output = std::make_unique<THostOutput>(false, Out, Diagnostics);
        Host = std::make_unique<TKernelHost>(*Output, Diagnostics);
    }

    void TearDown() override {
        Window.reset();
        if (Host != nullptr)
            Host->Finish(); // stops the server the plug-in started
        Host.reset();
        Output.reset();
        std::fclose(Out);
        std::fclose(Diagnostics);
        Session.reset();
        Agent.Stop();
        std::error_code ec;
        fs::remove_all(Dir, ec);
        const std::string prefix = "vantorelix-" + Instance + ".";
        for (const auto& entry : fs::directory_iterator("/dev/shm", ec))
            if (entry.path().filename().string().rfind(prefix, 0) == 0)
                shm_unlink(("/" + entry.path().filename().string()).c_str());
        fs::remove_all(platform::RuntimeDirectory(), ec);
        unsetenv("VANTORELIX_INSTANCE");
    }

    QString Cell(int32_t id, int column) {
        auto* table = Window->findChild<QTableWidget*>("TagTable");
        return table->item(Window->RowOf(id), column)->text();
    }

    std::string Instance;
    fs::path Dir;
    snmptest::TSnmpdRunner Agent;
    std::unique_ptr<TQtSession> Session;
    std::FILE* Out = nullptr;
    std::FILE* Diagnostics = nullptr;
    std::unique_ptr<THostOutput> Output;
    std::unique_ptr<TKernelHost> Host;
    std::unique_ptr<TKernelWindow> Window;
};

TEST_F(KernelWindowChain, RowsShowTheAgentsValuesAndAWriteReachesThePlugin) {
    THostOptions options;
    options.Directory = Dir.string();
    ASSERT_EQ(Host->Start(options), HostExitOk);
    // Long enough that the screenshot shows the rows of the last poll marked.
    Window = std::make_unique<TKernelWindow>(*Host, 3000);
    Window->Attach();
    Window->resize(900, 640);
    Window->show();

    // The example's conversions: INTEGER 250 in tenths, sysServices 72, a Gauge32 as 80 %, the
    // link-state tag 0 while the agent answers.
    struct Case {
        int32_t Id;
        const char* Value;
    };
    const Case cases[] = {{104, "25"}, {102, "72"}, {106, "80"}, {301, "0"}, {204, "25"}};
    const bool arrived = QTest::qWaitFor(
        [&] {
            for (const Case& c : cases)
                if (Cell(c.Id, TagValueColumn) != c.Value)
                    return false;
            return true;
        },
        30000);
    ASSERT_TRUE(arrived) << "diagnostics and agent: " << Agent.Log();
    for (const Case& c : cases)
        EXPECT_FALSE(Cell(c.Id, TagTimeColumn).isEmpty()) << c.Id;
    // A tag of another driver is never delivered.
    EXPECT_TRUE(Cell(900, TagTimeColumn).isEmpty());

    // The operator writes the level from the window; the plug-in takes the command.
    auto* table = Window->findChild<QTableWidget*>("TagTable");
    const int row = Window->RowOf(104);
    table->scrollToItem(table->item(row, TagNameColumn));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->visualItemRect(table->item(row, TagNameColumn)).center());
    auto* edit = Window->findChild<QLineEdit*>("WriteValueEdit");
    edit->selectAll();
    QTest::keyClicks(edit, "42");
    QTest::mouseClick(Window->findChild<QPushButton*>("WriteButton"), Qt::LeftButton);
    EXPECT_EQ(Window->statusBar()->currentMessage(), "AGENT1_LEVEL := 42, DLMWriteDataDrv -> 0");
    table->clearSelection();
    table->scrollToTop();
    QTest::qWait(300);
    EXPECT_FALSE(qttest::SaveScreenshot(*Window, "kernel-window-live").isEmpty());

    // The plug-in's setup dialog from the menu is a modal child of this window, and the data
    // blocks keep arriving while it is open: the uptime row changes with every poll.
    const QString before = Cell(101, TagTimeColumn);
    bool opened = false;
    QWidget* parent = nullptr;
    Qt::WindowModality modality = Qt::NonModal;
    QString during;
    qttest::WhenModal([&](QWidget* modal) {
        opened = true;
        parent = modal->parentWidget();
        modality = modal->windowModality();
        (void)QTest::qWaitFor([&] { return Cell(101, TagTimeColumn) != before; }, 5000);
        during = Cell(101, TagTimeColumn);
        static_cast<QDialog*>(modal)->reject();
    });
    Window->findChild<QAction*>("SetupAction")->trigger();
    ASSERT_TRUE(opened);
    EXPECT_EQ(parent, Window.get());
    EXPECT_EQ(modality, Qt::WindowModal);
    EXPECT_NE(during, before);
    EXPECT_EQ(Window->statusBar()->currentMessage(), "DLMSetupDeviceDrv -> 0");
}

} // namespace
