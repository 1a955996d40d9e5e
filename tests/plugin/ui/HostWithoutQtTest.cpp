// The built Plinvar.dlm in a host process that has no Qt application object: each window export
// makes one for as long as its window is open, the window is modal and centred (no owner widget),
// and the object is gone again when the export returns, also when the exports are called one
// after another. A platform timer of the host's thread plays the user: the export's window runs
// the thread's platform messages, so the timer reaches the test while the window is open.
#include "platform/Library.h"
#include "platform/WindowMessages.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

using TWindowExport = void (*)(platform::HWND);
using TSetupExport = uint8_t (*)(platform::HWND);

constexpr uint32_t UserTimer = 1;

class HostWithoutQt : public ::testing::Test {
protected:
    void SetUp() override {
        // No display here: the plug-in's application object must go offscreen by itself.
        unsetenv("QT_QPA_PLATFORM");
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        setenv("VANTORELIX_INSTANCE", ("hq" + std::to_string(getpid())).c_str(), 1);
        std::string error;
        Module = platform::LoadLibrary(PLINVAR_PLUGIN, &error);
        ASSERT_NE(Module, nullptr) << error;
        // The "user": closes the modal window it finds, noting what it saw.
        Window = platform::CreateWindowHandle(
            [this](platform::HWND hwnd, uint32_t msg, uintptr_t wParam, intptr_t) -> intptr_t {
                if (msg != platform::WM_TIMER || wParam != UserTimer)
                    return 0;
                platform::KillTimer(hwnd, UserTimer);
                ApplicationSeen = QApplication::instance() != nullptr;
                auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                if (dialog == nullptr)
                    return 0;
                Title = dialog->windowTitle().toStdString();
                Platform = QGuiApplication::platformName().toStdString();
                Parent = dialog->parentWidget() != nullptr;
                const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
                const QPoint centre = dialog->frameGeometry().center();
                Centred = std::abs(centre.x() - screen.center().x()) <= 2 &&
                          std::abs(centre.y() - screen.center().y()) <= 2;
                dialog->reject();
                return 0;
            });
        ASSERT_NE(Window, 0u);
    }
    void TearDown() override {
        platform::DestroyWindowHandle(Window);
        platform::FreeLibrary(Module);
        unsetenv("VANTORELIX_INSTANCE");
    }

    template <typename T> T Export(const char* name) {
        return reinterpret_cast<T>(platform::GetProcAddress(Module, name));
    }

    // Arms the user, who acts once the export's window runs.
    void Arm() {
        Title.clear();
        ApplicationSeen = Parent = Centred = false;
        ASSERT_TRUE(platform::SetTimer(Window, UserTimer, 300));
    }

    platform::HMODULE Module = nullptr;
    platform::HWND Window = 0;
    bool ApplicationSeen = false;
    bool Parent = false;
    bool Centred = false;
    std::string Title;
    std::string Platform;
};

TEST_F(HostWithoutQt, WindowExportsMakeTheirOwnApplicationForAsLongAsTheyRun) {
    const auto about = Export<TWindowExport>("DLMAbout");
    const auto log = Export<TWindowExport>("DLMShowLogList");
    const auto setup = Export<TSetupExport>("DLMSetupDeviceDrv");
    ASSERT_NE(about, nullptr);
    ASSERT_NE(log, nullptr);
    ASSERT_NE(setup, nullptr);
    ASSERT_EQ(QApplication::instance(), nullptr);

    struct TCase {
        const char* Name;
        std::function<void()> Call;
        const char* Title;
    };
    const TCase cases[] = {
        {"about", [&] { about(0); }, "О драйвере..."},
        {"log", [&] { log(0); }, "Журнал работы драйвера..."},
        {"setup", [&] { EXPECT_EQ(setup(0), 0) << "closed without Да"; }, nullptr},
        {"about again", [&] { about(Window); }, "О драйвере..."},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Arm();
        c.Call();
        EXPECT_TRUE(ApplicationSeen);
        if (c.Title != nullptr)
            EXPECT_EQ(Title, c.Title);
        else
            EXPECT_FALSE(Title.empty()) << "no modal window was open";
        EXPECT_EQ(Platform, "offscreen");
        // A handle without a widget (0, or a window of the host that has none) owns nothing.
        EXPECT_FALSE(Parent);
        EXPECT_TRUE(Centred);
        EXPECT_EQ(QApplication::instance(), nullptr)
            << "the application object outlived the export";
    }
}

} // namespace
