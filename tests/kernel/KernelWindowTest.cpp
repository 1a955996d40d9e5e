// The kernel host's window in-process, over a tag database and the fake plug-in: the tags it
// lists, a delivered value that updates and marks its row, a value written from the window
// that reaches DLMWriteDataDrv, and the menu items that call the window exports with the host's
// window, which names this window.
#include "kernel/KernelWindow.h"
#include "kernel/KernelHost.h"

#include "tests/ui/QtTestSupport.h"
#include "ui/QtSession.h"

#include "platform/Process.h"
#include "platform/RuntimeDirectory.h"

#include <QAction>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <sys/mman.h>

namespace {

namespace fs = std::filesystem;

// A_TAG, B_TAG and C_TAG in the prefixes the fake binds (A, B), D_TAG in one it does not.
const char* const TagDatabase =
    "A_TAG | 101 |  a : DEVICE=1; ADDRESS=1 | 0 | 0 | 100 | 0 | 0 | 0 | 7\n"
    "B_TAG | 102 | B: DEVICE=1; ADDRESS=2 | 0 | 0 | 100 | 0 | 0 | 0 | 0\n"
    "C_TAG | 103 | B: DEVICE=1; ADDRESS=3 | 0 | 0 | 100 | 0 | 0 | 0 | 0\n"
    "D_TAG | 104 | MODBUS1: DEVICE=1; ADDRESS=1 | 0 | 0 | 10 | 0 | 0 | 0 | 1.5\n";

// The host runs inside the test process: SetUp builds a THostOutput over two temporary files and a
// TKernelHost on it. Open starts the host on the kernel directory, then creates, attaches and
// shows a TKernelWindow whose row marks last HighlightMs (400 ms), well within the 3000 ms wait
// for a mark to clear. Tests find widgets by object name, locate rows through RowOf and check
// fake.log, which the fake writes in the kernel directory. TearDown tears down in reverse: the
// window, then the finished host, then the output before its files are closed, and the Qt session
// last.
constexpr int HighlightMs = 400;

// A missing file reads as "", which the tests use after std::remove to mean that the fake made no
// call.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class KernelWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The application object must exist before the session and any widget are created.
        qttest::App();
        Session = std::make_unique<TQtSession>();
        static std::atomic<int> counter{0};
        // The same naming as the process test: the process id plus a counter keep the
        // shared-memory names of parallel tests apart.
        Instance = "kw" + std::to_string(platform::GetCurrentProcessId()) + "-" +
                   std::to_string(counter++);
        setenv("VANTORELIX_INSTANCE", Instance.c_str(), 1);
        Root = fs::temp_directory_path() / ("plinvar-kwindow-" + Instance);
        fs::remove_all(Root);
        Dir = (Root / "kernel").string() + "/";
        fs::create_directories(Dir);
        std::ofstream(Dir + "tags.db") << TagDatabase;
        fs::copy_file(FAKE_PLUGIN_PATH, Dir + "Plinvar.dlm");
        // The fake sends a block only when FAKE_BLOCK is set before Open; clearing it keeps other
        // tests' values out.
        unsetenv("FAKE_BLOCK");
        // tmpfile gives anonymous files that are removed when closed; the host and its output
        // write into them instead of the terminal.
        Out = std::tmpfile();
        Diagnostics = std::tmpfile();
        Output = std::make_unique<THostOutput>(false, Out, Diagnostics);
        Host = std::make_unique<TKernelHost>(*Output, Diagnostics);
    }

    void TearDown() override {
        // The window is destroyed first because it was built over *Host; Finish runs before the
        // host is destroyed.
        Window.reset();
        if (Host != nullptr)
            Host->Finish();
        Host.reset();
        Output.reset();
        // The files are closed only after Output, which writes to them, has been destroyed.
        std::fclose(Out);
        std::fclose(Diagnostics);
        unsetenv("FAKE_BLOCK");
        Session.reset();
        std::error_code ec;
        fs::remove_all(Root, ec);
        const std::string prefix = "vantorelix-" + Instance + ".";
        for (const auto& entry : fs::directory_iterator("/dev/shm", ec))
            if (entry.path().filename().string().rfind(prefix, 0) == 0)
                shm_unlink(("/" + entry.path().filename().string()).c_str());
        const std::string runtime = platform::RuntimeDirectory();
        if (!runtime.empty())
            fs::remove_all(runtime, ec);
        unsetenv("VANTORELIX_INSTANCE");
    }

    // Starts the host and shows its window over it.
    void Open() {
        THostOptions options;
        options.Directory = Dir;
        // On failure the fake's log is shown, since it records how far init got.
        ASSERT_EQ(Host->Start(options), HostExitOk) << ReadFile(Dir + "fake.log");
        Window = std::make_unique<TKernelWindow>(*Host, HighlightMs);
        Window->Attach();
        Window->show();
        // Clicks use on-screen geometry, so the window has to be exposed before any row is
        // clicked.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    }

    template <typename T> T* Child(const char* name) {
        // A missing child is reported but null is still returned, so the caller must not go on to
        // use it.
        T* child = Window->findChild<T*>(name);
        EXPECT_NE(child, nullptr) << name;
        return child;
    }

    QTableWidget* Table() { return Child<QTableWidget>("TagTable"); }
    QString Cell(int32_t id, int column) {
        // RowOf gives -1 for an id that has no row, so Cell is only called for listed tags.
        return Table()->item(Window->RowOf(id), column)->text();
    }
    std::string FakeLog() const { return ReadFile(Dir + "fake.log"); }

    // Clicks the row of a tag as a user chooses it.
    void ChooseRow(int32_t id) {
        QTableWidget* table = Table();
        // The click lands at the centre of the name cell, which makes the row current as a user's
        // click would.
        const QRect cell = table->visualItemRect(table->item(Window->RowOf(id), TagNameColumn));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    }

    // "window=<host window> widget=<this window>", as the fake writes its owner.
    std::string OwnerText() const {
        char widget[32];
        // "%p" formats the pointer the same way the fake does when it writes its owner;
        // Host->Window() is printed as a decimal number.
        std::snprintf(widget, sizeof widget, "%p", static_cast<void*>(Window.get()));
        return "window=" + std::to_string(Host->Window()) + " widget=" + widget;
    }

    std::unique_ptr<TQtSession> Session;
    std::string Instance;
    fs::path Root;
    std::string Dir;
    std::FILE* Out = nullptr;
    std::FILE* Diagnostics = nullptr;
    std::unique_ptr<THostOutput> Output;
    std::unique_ptr<TKernelHost> Host;
    std::unique_ptr<TKernelWindow> Window;
};

TEST_F(KernelWindowTest, ListsEveryTagWithItsRoutingAndValue) {
    Open();
    ASSERT_EQ(Table()->rowCount(), 4);
    struct Case {
        int32_t Id;
        const char* Name;
        const char* Routing;
        const char* Value;
    };
    const Case cases[] = {
        {101, "A_TAG", "a : DEVICE=1; ADDRESS=1", "7"},
        {102, "B_TAG", "B: DEVICE=1; ADDRESS=2", "0"},
        {103, "C_TAG", "B: DEVICE=1; ADDRESS=3", "0"},
        {104, "D_TAG", "MODBUS1: DEVICE=1; ADDRESS=1", "1.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_GE(Window->RowOf(c.Id), 0);
        EXPECT_EQ(Cell(c.Id, TagNameColumn), c.Name);
        // Trimmed because A_TAG's routing has padding around it in tags.db.
        EXPECT_EQ(Cell(c.Id, TagRoutingColumn).trimmed(), c.Routing);
        EXPECT_EQ(Cell(c.Id, TagValueColumn), c.Value);
        // No value has been delivered yet, so the time cell is empty and no row is marked.
        EXPECT_EQ(Cell(c.Id, TagTimeColumn), "");
        EXPECT_FALSE(Window->IsHighlighted(Window->RowOf(c.Id)));
    }
    EXPECT_EQ(Window->RowOf(999), -1);
}

TEST_F(KernelWindowTest, ADeliveredValueUpdatesItsRowAndMarksItForAMoment) {
    // The fake sends the block from its own thread once running; the window's thread takes it.
    setenv("FAKE_BLOCK", "102=2.5,104=-3,999=1", 1);
    Open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Cell(102, TagValueColumn) == "2.5"; }, 5000))
        << FakeLog();
    // The fake writes its line once the answer reached it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Contains(FakeLog(), "block 2002"); }, 5000))
        << FakeLog();
    struct Case {
        int32_t Id;
        const char* Value;
        const char* Time;
        bool Marked;
    };
    const Case cases[] = {
        {101, "7", "", false},
        {102, "2.5", "01:02:03.004", true},
        {103, "0", "", false},
        {104, "-3", "01:02:03.004", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Id);
        const int row = Window->RowOf(c.Id);
        EXPECT_EQ(Cell(c.Id, TagValueColumn), c.Value);
        EXPECT_EQ(Cell(c.Id, TagTimeColumn), c.Time);
        EXPECT_EQ(Window->IsHighlighted(row), c.Marked);
        // The mark is shown as a brush on the value cell's background.
        EXPECT_EQ(Table()->item(row, TagValueColumn)->background().style() != Qt::NoBrush,
                  c.Marked);
    }
    qttest::SaveScreenshot(*Window, "kernel-window-fake-values");

    // The mark goes by itself; the value stays.
    const int row = Window->RowOf(102);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Window->IsHighlighted(row); }, 3000));
    // Once the mark times out, the row's cells return to having no background brush.
    EXPECT_EQ(Table()->item(row, TagNameColumn)->background().style(), Qt::NoBrush);
    EXPECT_EQ(Cell(102, TagValueColumn), "2.5");
}

TEST_F(KernelWindowTest, WritingAValueTakesTheSetLinesPath) {
    Open();
    struct Case {
        int32_t Id;
        const char* Typed;
        const char* Shown;     // the row's value afterwards
        const char* WriteItem; // the item the fake got, "" for no DLMWriteDataDrv call
        const char* StatusPart;
    };
    // The second A_TAG write carries 5 from the first as its value before. 1e39 is a finite double
    // but is still refused with the not-a-number message.
    const Case cases[] = {
        // A tag of the driver: the host changes it and writes it, the value before as Value2.
        {101, "5", "5", "item id=101 value=5 value2=7", "DLMWriteDataDrv -> 0"},
        {101, " -0.25 ", "-0.25", "item id=101 value=-0.25 value2=5", "DLMWriteDataDrv -> 0"},
        // A tag outside the driver changes only in the kernel.
        {104, "9.5", "9.5", "", "not the driver's tag"},
        // Not a number: nothing changes.
        {103, "abc", "0", "", "not a finite number"},
        {103, "1 2", "0", "", "not a finite number"},
        {103, "1e39", "0", "", "not a finite number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Typed);
        // Each case removes the log so its check sees only that case's calls.
        std::remove((Dir + "fake.log").c_str());
        ChooseRow(c.Id);
        ASSERT_EQ(Table()->currentRow(), Window->RowOf(c.Id));
        auto* edit = Child<QLineEdit>("WriteValueEdit");
        // Choosing a row fills the field with the row's value, so the typed text must replace the
        // selection.
        edit->selectAll();
        QTest::keyClicks(edit, c.Typed);
        QTest::mouseClick(Child<QPushButton>("WriteButton"), Qt::LeftButton);
        EXPECT_EQ(Cell(c.Id, TagValueColumn), c.Shown);
        const std::string log = FakeLog();
        if (*c.WriteItem != '\0') {
            // The " day=" after the item text makes sure the item ends there, with the clock
            // fields following.
            EXPECT_TRUE(Contains(log, "write number=1 driver=7 count=1\n" +
                                          std::string(c.WriteItem) + " day="))
                << log;
            EXPECT_TRUE(Window->IsHighlighted(Window->RowOf(c.Id)));
        } else {
            EXPECT_FALSE(Contains(log, "write")) << log;
        }
        EXPECT_TRUE(Window->statusBar()->currentMessage().contains(c.StatusPart))
            << Window->statusBar()->currentMessage().toStdString();
    }

    // Return in the field writes too.
    std::remove((Dir + "fake.log").c_str());
    ChooseRow(102);
    auto* edit = Child<QLineEdit>("WriteValueEdit");
    EXPECT_EQ(edit->text(), "0"); // choosing a row offers its value
    edit->selectAll();
    QTest::keyClicks(edit, "12");
    QTest::keyClick(edit, Qt::Key_Return);
    // value2=0 is B_TAG's starting value, the value before this write.
    EXPECT_TRUE(Contains(FakeLog(), "item id=102 value=12 value2=0")) << FakeLog();
}

TEST_F(KernelWindowTest, EachMenuItemCallsItsExportWithTheHostWindow) {
    Open();
    const fs::path source = Root / "from";
    const fs::path target = Root / "into";
    fs::create_directories(source);
    fs::create_directories(target);
    struct Case {
        const char* Action;
        std::vector<fs::path> Directories; // chosen in the directory dialogs, in order
        std::string Logged;                // after the owner text
        const char* Status;
    };
    const Case cases[] = {
        {"SetupAction", {}, "", "DLMSetupDeviceDrv -> 1"},
        {"StateAction", {}, "", "DLMShowState -> 0"},
        {"LogAction", {}, "", "DLMShowLogList returned"},
        {"AboutAction", {}, "", "DLMAbout returned"},
        {"InstallAction",
         {source, target},
         " source=" + source.string() + " target=" + target.string(),
         "DLMInstallDriver -> 1"},
        {"RemoveAction", {target}, " directory=" + target.string(), "DLMRemoveDriver -> 1"},
    };
    const std::map<std::string, std::string> logNames = {
        {"SetupAction", "setup"}, {"StateAction", "state"},     {"LogAction", "log"},
        {"AboutAction", "about"}, {"InstallAction", "install"}, {"RemoveAction", "remove"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Action);
        std::remove((Dir + "fake.log").c_str());
        auto* action = Child<QAction>(c.Action);
        ASSERT_TRUE(action->isEnabled());
        // Each directory dialog gets its path typed and is accepted, then the next one.
        auto choose = std::make_shared<std::function<void(size_t)>>();
        *choose = [&, choose](size_t index) {
            if (index >= c.Directories.size())
                return;
            qttest::WhenModal([&, choose, index](QWidget* modal) {
                auto* dialog = qobject_cast<QFileDialog*>(modal);
                ASSERT_NE(dialog, nullptr);
                EXPECT_EQ(dialog->objectName(), "DirectoryDialog");
                EXPECT_EQ(dialog->parentWidget(), Window.get());
                auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
                ASSERT_NE(name, nullptr);
                name->setText(QString::fromStdString(c.Directories[index].string()));
                (*choose)(index + 1);
                static_cast<QDialog*>(dialog)->accept(); // QFileDialog::accept
            });
        };
        (*choose)(0);
        action->trigger();
        // Exact equality shows that each action made exactly one logged call: its export name, the
        // owner, and any chosen directories.
        EXPECT_EQ(FakeLog(), logNames.at(c.Action) + " " + OwnerText() + c.Logged + "\n");
        EXPECT_EQ(Window->statusBar()->currentMessage(), c.Status);
        // By the time trigger returns, the export call has finished and the window is no longer
        // inside an export.
        EXPECT_FALSE(Window->InExport());
    }

    // A cancelled directory dialog calls nothing.
    std::remove((Dir + "fake.log").c_str());
    // Rejecting the first directory dialog must stop RemoveAction before any export, so the
    // removed log is never recreated.
    qttest::WhenModal([](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); });
    Child<QAction>("RemoveAction")->trigger();
    EXPECT_EQ(FakeLog(), "");
}

} // namespace
