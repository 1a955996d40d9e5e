// DLMSetupDeviceDrv of the built Plinvar.dlm, called as the kernel calls it from a process that
// has its own Qt application: "Да" saves the configuration file, "Отмена" leaves it as it was.
#include "tests/plugin/ui/setup/SetupTestSupport.h"

#include "kernel/PluginInterface.h"

#include "core/driver/ConfigurationOptions.h"
#include "kernel/Veddomir.h"
#include "platform/Library.h"
#include "platform/WindowMessages.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using TDLMSetupDeviceDrv = uint8_t (*)(platform::HWND);

// The remote-access attributes are not read; the file written carries "False" and 6042.
constexpr const char* Configuration =
    "<SNMP ThreadOnPort=\"True\" GeneralCommandInterval=\"2500\" RAPEnabled=\"True\" "
    "RAPPort=\"1\" >\n"
    "   <device>\n"
    "      <session DeviceName=\"Agent A\" RoutingPrefix=\"SA\" DeviceAddress=\"1\" />\n"
    "   </device>\n"
    "   <device>\n"
    "      <session DeviceName=\"Agent B\" RoutingPrefix=\"SB\" DeviceAddress=\"2\" />\n"
    "   </device>\n"
    "</SNMP>\n";

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class SetupExport : public ::testing::Test {
protected:
    void SetUp() override {
        qttest::App();
        setenv("VANTORELIX_INSTANCE", ("sx" + std::to_string(getpid())).c_str(), 1);
        std::string error;
        Module = platform::LoadLibrary(PLINVAR_PLUGIN, &error);
        ASSERT_NE(Module, nullptr) << error;
        char pattern[] = "/tmp/plinvar-setup-export-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        Dir = pattern;
        std::ofstream(Dir / "Plinvar.cfg", std::ios::binary) << Configuration;
    }
    void TearDown() override {
        for (const QPointer<QTimer>& timer : Timers)
            delete timer.data();
        if (Module != nullptr) {
            if (const auto done = Export<TDLMNoArguments>("DLMDoneDeviceDrv"))
                done();
            platform::FreeLibrary(Module);
        }
        unsetenv("VANTORELIX_INSTANCE");
        std::filesystem::remove_all(Dir);
    }
    template <typename T> T Export(const char* name) {
        return reinterpret_cast<T>(platform::GetProcAddress(Module, name));
    }
    // The kernel wants the configuration only: the configuration file is known, nothing runs.
    void InitConfigurationOnly() {
        const auto init = Export<TDLMInitDeviceDrv>("DLMInitDeviceDrv");
        ASSERT_NE(init, nullptr);
        THostRecord host{};
        host.KernelDirectory.Set(Dir.string());
        host.ConfigurationOnly = 1;
        ASSERT_EQ(init(host), DlmOk);
    }

    // Once `dialog` has closed, the next modal window is the error box: its text goes to
    // `text` and it is answered with "Да".
    void CatchErrorBox(QWidget* dialog, QString& text) {
        auto* timer = new QTimer(qApp);
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, [timer, dialog, &text] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal == nullptr || modal == dialog || modal->objectName() != "TMessageBoxDialog")
                return;
            timer->stop();
            timer->deleteLater();
            text = setuptest::Named<QLabel>(modal, "MessageLabel")->text();
            QTest::mouseClick(setuptest::Named<QPushButton>(modal, "YesBitBtn"), Qt::LeftButton);
        });
        timer->start();
        Timers.push_back(timer);
    }

    platform::HMODULE Module = nullptr;
    std::filesystem::path Dir;
    std::vector<QPointer<QTimer>> Timers;
};

TEST_F(SetupExport, YesSavesTheConfigurationAndCancelLeavesItUntouched) {
    InitConfigurationOnly();
    const auto setup = Export<TDLMSetupDeviceDrv>("DLMSetupDeviceDrv");
    ASSERT_NE(setup, nullptr);
    const std::filesystem::path file = Dir / "Plinvar.cfg";

    // "Отмена" after deleting a device: the file keeps every byte.
    uint8_t result = 1;
    ASSERT_TRUE(setuptest::WithModal(
        [&] { result = setup(0); },
        [](QWidget* dialog) {
            setuptest::ClickRow(setuptest::Named<QListWidget>(dialog, "DevicesListBox"), 0);
            QTest::mouseClick(setuptest::Named<QPushButton>(dialog, "DelBitBtn"), Qt::LeftButton);
            QTest::mouseClick(setuptest::Named<QPushButton>(dialog, "CancelBitBtn"),
                              Qt::LeftButton);
        }));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ReadFile(file), Configuration);

    // "Да" after the same deletion: the file is written again, with one device.
    ASSERT_TRUE(setuptest::WithModal(
        [&] { result = setup(0); },
        [](QWidget* dialog) {
            QTest::mouseClick(setuptest::Named<QPushButton>(dialog, "DelBitBtn"), Qt::LeftButton);
            QTest::mouseClick(setuptest::Named<QPushButton>(dialog, "OkBitBtn"), Qt::LeftButton);
        }));
    EXPECT_EQ(result, 1);
    const std::string written = ReadFile(file);
    EXPECT_EQ(written.rfind("<SNMP ThreadOnPort=\"True\" ErrorMngrDisabled=\"False\" "
                            "GeneralCommandInterval=\"2500\" AutoRunServer=\"-1\" "
                            "CheckServerInterval=\"60\" RAPEnabled=\"False\" RAPPort=\"6042\" "
                            "PollConcurrency=\"" +
                                std::to_string(DefaultPollConcurrency) + "\" >\r\n",
                            0),
              0u)
        << written;
    EXPECT_EQ(written.find("Agent A"), std::string::npos) << written;
    EXPECT_NE(written.find("      <session DeviceName=\"Agent B\" "), std::string::npos) << written;
    EXPECT_EQ(written.substr(written.size() - 9), "</SNMP>\r\n");
}

// A save that did not happen is never silent: the error box says so after "Да", and the export
// still answers 1 (the setup was confirmed).
TEST_F(SetupExport, ASaveThatFailsIsShownInTheErrorBox) {
    const auto setup = Export<TDLMSetupDeviceDrv>("DLMSetupDeviceDrv");
    ASSERT_NE(setup, nullptr);
    const std::filesystem::path file = Dir / "Plinvar.cfg";

    // Before initialisation there is no configuration file to write to.
    QString boxText;
    uint8_t result = 0;
    ASSERT_TRUE(setuptest::WithModal(
        [&] { result = setup(0); },
        [&](QWidget* dialog) {
            CatchErrorBox(dialog, boxText);
            QTest::mouseClick(setuptest::Named<QPushButton>(dialog, "OkBitBtn"), Qt::LeftButton);
        }));
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(boxText.startsWith("Ошибка записи файла конфигурации.")) << boxText.toStdString();
    EXPECT_TRUE(boxText.contains("не инициализирован")) << boxText.toStdString();
    EXPECT_EQ(ReadFile(file), Configuration);

    // The file cannot be replaced (a directory has taken its place): the box names it.
    InitConfigurationOnly();
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
    std::ofstream(file / "kept") << "x";
    boxText.clear();
    ASSERT_TRUE(setuptest::WithModal(
        [&] { result = setup(0); },
        [&](QWidget* dialog) {
            CatchErrorBox(dialog, boxText);
            QTest::mouseClick(setuptest::Named<QPushButton>(dialog, "OkBitBtn"), Qt::LeftButton);
        }));
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(boxText.startsWith("Ошибка записи файла конфигурации.")) << boxText.toStdString();
    EXPECT_TRUE(boxText.contains(QString::fromStdString(file.string()) + " не записан"))
        << boxText.toStdString();
    EXPECT_EQ(ReadFile(file / "kept"), "x");
}

} // namespace
