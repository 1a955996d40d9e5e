// The exports of a test build of the plug-in whose exports can be made to throw: no exception
// leaves an export; each reports what was thrown (-30, "DLM::<export>: " + its text) and answers
// -30, or 0 for the 8-bit boolean exports.
#include "kernel/PluginInterface.h"

#include "platform/Library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using TArm = void (*)(const char*, int32_t);
using TLog = int32_t (*)(char*, int32_t);
using TInstall = uint8_t (*)(uint32_t, const char*, const char*);
using TRemove = uint8_t (*)(uint32_t, const char*);

// Each test loads the fault-injection build of the plug-in afresh, takes its two test hooks
// (arming and log reading), and makes a scratch directory to serve as the kernel directory.
// TearDown releases all three again.
class ExportFaults : public ::testing::Test {
protected:
    void SetUp() override {
        // The instance name carries the process id, so kernel objects of concurrent runs stay
        // apart. It is set before the library is loaded.
        setenv("VANTORELIX_INSTANCE", ("xf" + std::to_string(getpid())).c_str(), 1);
        std::string error;
        Module = platform::LoadLibrary(PLINVAR_FAULTS_PLUGIN, &error);
        ASSERT_NE(Module, nullptr) << error;
        Arm = Export<TArm>("PlinvarFaultArm");
        Log = Export<TLog>("PlinvarFaultLog");
        ASSERT_TRUE(Arm && Log);
        char pattern[] = "/tmp/plinvar-faults-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        Dir = pattern;
    }
    void TearDown() override {
        // Module stays null when SetUp stopped at its first assertion, so FreeLibrary is only
        // called on a loaded module.
        if (Module != nullptr)
            platform::FreeLibrary(Module);
        unsetenv("VANTORELIX_INSTANCE");
        std::error_code error;
        // The error_code overload keeps TearDown from throwing, even when the directory is missing
        // or Dir is still empty.
        std::filesystem::remove_all(Dir, error);
    }
    template <typename T> T Export(const char* name) {
        return reinterpret_cast<T>(platform::GetProcAddress(Module, name));
    }
    std::string LogText() {
        // The 64 KiB buffer receives the log. Log answers the full log length, or a negative
        // number while no reporter exists.
        std::string text(size_t(1) << 16, '\0');
        const int32_t length = Log(text.data(), int32_t(text.size()));
        if (length < 0)
            return "<no reporter>";
        // The length is clamped to one below the buffer size. For a 70000-character log, 65535
        // characters are kept.
        text.resize(std::min(size_t(length), text.size() - 1));
        return text;
    }

    platform::HMODULE Module = nullptr;
    TArm Arm = nullptr;
    TLog Log = nullptr;
    std::string Dir;
};

struct TExportCase {
    const char* Name;
    std::function<int64_t()> Call; // the export's result; void exports give 0
    // The failure value is -30 for integer exports, and 0 for the 8-bit boolean and the void
    // exports.
    int64_t Failure;               // what a thrown exception makes of it
};

TEST_F(ExportFaults, NoExceptionLeavesAnExport) {
    const auto info = Export<TDLMGetDeviceInfo>("DLMGetDeviceInfo");
    const auto init = Export<TDLMInitDeviceDrv>("DLMInitDeviceDrv");
    const auto done = Export<TDLMNoArguments>("DLMDoneDeviceDrv");
    const auto run = Export<TDLMNoArguments>("DLMRunDeviceDrv");
    const auto stop = Export<TDLMNoArguments>("DLMStopDeviceDrv");
    const auto write = Export<TDLMWriteDataDrv>("DLMWriteDataDrv");
    const auto read = Export<TDLMReadDataDrv>("DLMReadDataDrv");
    const auto sync = Export<TDLMSinhronize>("DLMSinhronize");
    const auto errorString = Export<TDLMGetErrorStr>("DLMGetErrorStr");
    const auto setup = Export<TDLMSetupDeviceDrv>("DLMSetupDeviceDrv");
    const auto showState = Export<TDLMShowState>("DLMShowState");
    const auto about = Export<TDLMShowWindow>("DLMAbout");
    const auto logList = Export<TDLMShowWindow>("DLMShowLogList");
    const auto install = Export<TInstall>("DLMInstallDriver");
    const auto remove = Export<TRemove>("DLMRemoveDriver");
    ASSERT_TRUE(info && init && done && run && stop && write && read && sync && errorString &&
                setup && showState && about && logList && install && remove);

    // Before initialisation there is no reporter: the export still answers.
    TDriverInfoRecord record;
    // Arm(name, kind) makes the named export throw the given kind of exception; Arm("", 0) disarms
    // every export.
    Arm("DLMGetDeviceInfo", 1);
    EXPECT_EQ(info(&record), DlmInternalError);
    Arm("", 0);
    EXPECT_EQ(LogText(), "<no reporter>");

    // Configuration only: the reporter exists, no thread, no window.
    THostRecord host{};
    host.KernelDirectory.Set(Dir);
    host.ConfigurationOnly = 1;
    // With ConfigurationOnly and an empty scratch directory, init creates the reporter that the
    // later log checks read.
    ASSERT_EQ(init(host), DlmOk);

    const std::string dir = Dir + "/";
    // Every armed call must throw before it changes anything: the checks after the loop expect the
    // runtime still configured only.
    const std::vector<TExportCase> cases = {
        {"DLMGetDeviceInfo", [&] { return int64_t(info(&record)); }, -30},
        {"DLMInitDeviceDrv", [&] { return int64_t(init(host)); }, -30},
        {"DLMRunDeviceDrv", [&] { return int64_t(run()); }, -30},
        {"DLMStopDeviceDrv", [&] { return int64_t(stop()); }, -30},
        {"DLMWriteDataDrv", [&] { return int64_t(write(nullptr, 0)); }, -30},
        {"DLMReadDataDrv", [&] { return int64_t(read(1, 2)); }, -30},
        {"DLMSinhronize", [&] { return int64_t(sync(1)); }, -30},
        {"DLMGetErrorStr", [&] { return int64_t(errorString(1, 2, 3)); }, -30},
        {"DLMSetupDeviceDrv", [&] { return int64_t(setup(0)); }, 0},
        {"DLMShowState", [&] { return int64_t(showState(0)); }, -30},
        {"DLMAbout", [&] { return about(0), int64_t(0); }, 0},
        {"DLMShowLogList", [&] { return logList(0), int64_t(0); }, 0},
        {"DLMInstallDriver", [&] { return int64_t(install(0, dir.c_str(), dir.c_str())); }, 0},
        {"DLMRemoveDriver", [&] { return int64_t(remove(0, dir.c_str())); }, 0},
        {"DLMDoneDeviceDrv", [&] { return int64_t(done()); }, -30},
    };
    // Kind is the number passed to Arm; What is the text the report must carry for that kind.
    const struct {
        int32_t Kind;
        const char* What;
    } kinds[] = {{1, "injected fault"}, {2, "std::bad_alloc"}, {3, "unknown exception"}};
    for (const auto& kind : kinds) {
        for (const TExportCase& c : cases) {
            SCOPED_TRACE(std::string(c.Name) + " / " + kind.What);
            // The log only grows during the test, so substr(before) later keeps just what this
            // call added.
            const size_t before = LogText().size();
            Arm(c.Name, kind.Kind);
            // The sentinel 12345 survives if Call throws, so the result check fails as well as
            // EXPECT_NO_THROW.
            int64_t result = 12345;
            EXPECT_NO_THROW(result = c.Call());
            Arm("", 0);
            EXPECT_EQ(result, c.Failure);
            const std::string added = LogText().substr(before);
            // For example, DLMReadDataDrv with kind 2 must add "-30: DLM::DLMReadDataDrv:
            // std::bad_alloc".
            EXPECT_NE(added.find(std::string("-30: DLM::") + c.Name + ": " + kind.What),
                      std::string::npos)
                << added;
        }
    }
    // Unarmed, the runtime is as it was: still configured only, and released by done.
    EXPECT_EQ(run(), DlmNotInitialised);
    EXPECT_EQ(done(), DlmNotInitialised);
    // Done has released the driver object, so info now answers DlmNoDriver instead of DlmOk.
    EXPECT_EQ(info(&record), DlmNoDriver);
}

} // namespace
