// The built Plinvar.dlm as a kernel loads it: the DLM exports are there under their names and
// nothing else of the library is visible, and the exports answer as the lifecycle says.
#include "kernel/PluginInterface.h"

#include "kernel/Veddomir.h"

#include "platform/Library.h"
#include "platform/WindowMessages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

class PluginExports : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("VANTORELIX_INSTANCE", ("px" + std::to_string(getpid())).c_str(), 1);
        std::string error;
        Module = platform::LoadLibrary(PLINVAR_PLUGIN, &error);
        ASSERT_NE(Module, nullptr) << error;
    }
    void TearDown() override {
        platform::FreeLibrary(Module);
        unsetenv("VANTORELIX_INSTANCE");
    }
    template <typename T> T Export(const char* name) {
        return reinterpret_cast<T>(platform::GetProcAddress(Module, name));
    }
    platform::HMODULE Module = nullptr;
};

TEST_F(PluginExports, OnlyTheDlmFunctionsAreVisible) {
    for (const char* name :
         {"DLMGetDeviceInfo", "DLMInitDeviceDrv", "DLMDoneDeviceDrv", "DLMRunDeviceDrv",
          "DLMStopDeviceDrv", "DLMWriteDataDrv", "DLMReadDataDrv", "DLMSinhronize",
          "DLMSetupDeviceDrv", "DLMShowState", "DLMAbout", "DLMShowLogList", "DLMGetErrorStr",
          "DLMInstallDriver", "DLMRemoveDriver"}) {
        EXPECT_NE(platform::GetProcAddress(Module, name), nullptr) << name;
    }
    // The framework inside (driver object, texts, collections) stays private.
    for (const char* name : {"_Z9GetDriverv", "_Z9SetDriverP7TDriver", "_Z11PluginTextsv",
                             "_Z12GetErrorTextii", "_ZN13TVXCollection6InsertEPv"}) {
        EXPECT_EQ(platform::GetProcAddress(Module, name), nullptr) << name;
    }
}

TEST_F(PluginExports, LifecycleThroughTheExports) {
    const auto info = Export<TDLMGetDeviceInfo>("DLMGetDeviceInfo");
    const auto init = Export<TDLMInitDeviceDrv>("DLMInitDeviceDrv");
    const auto done = Export<TDLMNoArguments>("DLMDoneDeviceDrv");
    const auto run = Export<TDLMNoArguments>("DLMRunDeviceDrv");
    const auto stop = Export<TDLMNoArguments>("DLMStopDeviceDrv");
    const auto write = Export<TDLMWriteDataDrv>("DLMWriteDataDrv");
    const auto read = Export<TDLMReadDataDrv>("DLMReadDataDrv");
    const auto sync = Export<TDLMSinhronize>("DLMSinhronize");
    const auto errorString = Export<TDLMGetErrorStr>("DLMGetErrorStr");
    const auto showState = Export<TDLMShowState>("DLMShowState");
    ASSERT_TRUE(info && init && done && run && stop && write && read && sync && errorString &&
                showState);

    TDriverInfoRecord record;
    EXPECT_EQ(info(&record), DlmOk);
    EXPECT_EQ(record.Prefixes.Get(), "");
    EXPECT_EQ(run(), DlmNotInitialised);
    EXPECT_EQ(stop(), DlmNotInitialised);
    EXPECT_EQ(write(nullptr, 1), DlmNotInitialised);
    EXPECT_EQ(showState(0), DlmNotInitialised); // no window without a block and a thread
    EXPECT_EQ(read(1, 2), DlmNotSupported);
    EXPECT_EQ(sync(1), DlmNotSupported);
    EXPECT_EQ(errorString(1, 2, 3), 0);

    // The kernel only wants the configuration: tags are bound, nothing else starts.
    TVariableInfo tag{};
    tag.Id.Set(7);
    tag.TagName.Set("P_TAG");
    tag.Routing.Set("P: DEVICE=1; ADDRESS=1");
    VeddomirLoad(&tag, 1);
    char pattern[] = "/tmp/plinvar-exports-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    std::ofstream(dir + "/Plinvar.cfg")
        << "<SNMP ThreadOnPort=\"False\" >\n   <device>\n      <session DeviceName=\"d\" "
           "RoutingPrefix=\"p\" DeviceAddress=\"1\" />\n   </device>\n</SNMP>\n";
    THostRecord host{};
    host.KernelDirectory.Set(dir);
    host.ConfigurationOnly = 1;
    EXPECT_EQ(init(host), DlmOk);
    EXPECT_EQ(info(&record), DlmOk);
    EXPECT_EQ(record.Prefixes.Get(), "P:");
    EXPECT_EQ(run(), DlmNotInitialised);
    EXPECT_EQ(showState(0), DlmNotInitialised);

    // Released: every export that needs the driver object answers -1 from now on.
    EXPECT_EQ(done(), DlmNotInitialised);
    EXPECT_EQ(info(&record), DlmNoDriver);
    EXPECT_EQ(init(host), DlmNoDriver);
    EXPECT_EQ(done(), DlmNoDriver);
    EXPECT_EQ(showState(0), DlmNotInitialised);
    VeddomirLoad(nullptr, 0);
    std::filesystem::remove_all(dir);
}

// A kernel without any user-interface toolkit installs and removes the driver: nothing fails,
// so nothing is shown and both calls simply return.
TEST_F(PluginExports, InstallAndRemoveWithoutAWindowWhenNothingFails) {
    using TInstall = uint8_t (*)(platform::HWND, const char*, const char*);
    using TRemove = uint8_t (*)(platform::HWND, const char*);
    const auto install = Export<TInstall>("DLMInstallDriver");
    const auto remove = Export<TRemove>("DLMRemoveDriver");
    ASSERT_TRUE(install && remove);
    char pattern[] = "/tmp/plinvar-exports-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    const std::string source = root + "/source/";
    const std::string target = root + "/target/";
    std::filesystem::create_directories(source);
    std::filesystem::create_directories(target);
    // No device description and no icon at the source: a warning and nothing, no failure.
    for (const char* name : {"Plinvar.srv", "Plinvar.cfg", "Plinvar.ini"})
        std::ofstream(source + name) << name;

    EXPECT_EQ(install(0, source.c_str(), target.c_str()), 1);
    for (const char* name : {"Plinvar.srv", "Plinvar.cfg", "Plinvar.ini"})
        EXPECT_TRUE(std::filesystem::is_regular_file(target + name)) << name;
    EXPECT_FALSE(std::filesystem::exists(target + "Plinvar.edd"));
    // Installing where the files already are copies nothing and succeeds as well.
    EXPECT_EQ(install(0, target.c_str(), target.c_str()), 1);

    EXPECT_EQ(remove(0, target.c_str()), 1);
    EXPECT_FALSE(std::filesystem::exists(target + "Plinvar.srv"));
    EXPECT_FALSE(std::filesystem::exists(target + "Plinvar.cfg"));
    EXPECT_TRUE(std::filesystem::exists(target + "Plinvar.ini")); // the settings stay
    EXPECT_EQ(remove(0, target.c_str()), 1);                      // nothing left to delete
    std::filesystem::remove_all(root);
}

// As the host's Install and Remove menu passes them: directories without the separator. They
// name the directories; removal refuses a relative, empty or missing one with 0. (A refused
// installation shows its log: the installation's own tests see it.)
TEST_F(PluginExports, DirectoriesWithoutTheSeparatorAndRefusedOnes) {
    using TInstall = uint8_t (*)(platform::HWND, const char*, const char*);
    using TRemove = uint8_t (*)(platform::HWND, const char*);
    const auto install = Export<TInstall>("DLMInstallDriver");
    const auto remove = Export<TRemove>("DLMRemoveDriver");
    ASSERT_TRUE(install && remove);
    char pattern[] = "/tmp/plinvar-exports-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    std::filesystem::create_directories(root + "/kit");
    std::filesystem::create_directories(root + "/kernel");
    for (const char* name : {"Plinvar.srv", "Plinvar.cfg", "Plinvar.ini"})
        std::ofstream(root + "/kit/" + name) << name;
    std::ofstream(root + "/kernelPlinvar.cfg") << "a sibling";

    EXPECT_EQ(install(0, (root + "/kit").c_str(), (root + "/kernel").c_str()), 1);
    EXPECT_TRUE(std::filesystem::is_regular_file(root + "/kernel/Plinvar.srv"));
    EXPECT_TRUE(std::filesystem::is_regular_file(root + "/kernel/Plinvar.cfg"));
    EXPECT_FALSE(std::filesystem::exists(root + "/kernelPlinvar.srv"));

    for (const std::string& refused : {std::string(), std::string("kernel"), root + "/none"}) {
        SCOPED_TRACE("[" + refused + "]");
        EXPECT_EQ(remove(0, refused.c_str()), 0);
    }

    EXPECT_EQ(remove(0, (root + "/kernel").c_str()), 1);
    EXPECT_FALSE(std::filesystem::exists(root + "/kernel/Plinvar.srv"));
    EXPECT_FALSE(std::filesystem::exists(root + "/kernel/Plinvar.cfg"));
    EXPECT_TRUE(std::filesystem::exists(root + "/kernel/Plinvar.ini"));
    EXPECT_TRUE(std::filesystem::exists(root + "/kernelPlinvar.cfg"));
    std::filesystem::remove_all(root);
}

} // namespace
