// The real plug-in in the real kernel host with a broken driver configuration or request
// configuration: what the plug-in reports reaches the operator through the kernel's VLReport,
// as a line on the host's stderr and, with --json, as a report line on its stdout.
#include "tests/common/DriverConfig.h"

#include "platform/Process.h"
#include "platform/RuntimeDirectory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

const char* const Tags = "AGENT_LEVEL | 101 | SNMP1: DEVICE=1; ADDRESS=4 | 0 | 0 | 100\n"
                         "AGENT_LINK  | 301 | INTERNAL: LINK1 | 0 | 0 | 1 | 0 | 0 | 0 | 0\n";

const char* const RequestFile =
    "<snmp_dlm_driver><snmp_device device_name=\"default\"><snmp_request>"
    "<item oid=\"1.3.6.1.2.1.1.7.0\" vx_address=\"4\"/></snmp_request></snmp_device>"
    "</snmp_dlm_driver>";

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class BrokenFiles : public ::testing::Test {
protected:
    void SetUp() override {
        static std::atomic<int> counter{0};
        Instance = "bf" + std::to_string(platform::GetCurrentProcessId()) + "-" +
                   std::to_string(counter++);
        setenv("VANTORELIX_INSTANCE", Instance.c_str(), 1);
        Runtime = platform::RuntimeDirectory();
        Root = fs::temp_directory_path() / ("plinvar-broken-" + Instance);
        fs::remove_all(Root);
        Dir = Root / "kernel";
        fs::create_directories(Dir);
        // No server program: nothing is polled, only the initialisation is looked at.
        fs::copy_file(PLINVAR_PLUGIN, Dir / "Plinvar.dlm");
        std::ofstream(Dir / "tags.db") << Tags;
        std::ofstream(Dir / "Plinvar.ini") << "[DLM]\nThread_Delay_Time=100\n";
    }

    void TearDown() override {
        std::error_code ec;
        fs::remove_all(Root, ec);
        const std::string prefix = "vantorelix-" + Instance + ".";
        for (const auto& entry : fs::directory_iterator("/dev/shm", ec))
            if (entry.path().filename().string().rfind(prefix, 0) == 0)
                shm_unlink(("/" + entry.path().filename().string()).c_str());
        if (!Runtime.empty())
            fs::remove_all(Runtime, ec);
        unsetenv("VANTORELIX_INSTANCE");
    }

    // Runs the host for a second; its exit code, or -1000 when it did not end in time.
    int Run(bool json) {
        std::vector<std::string> argv = {KERNEL_HOST_PATH, "--dir", Dir.string(), "--seconds", "1"};
        if (json)
            argv.push_back("--json");
        std::vector<char*> pointers;
        for (auto& arg : argv)
            pointers.push_back(arg.data());
        pointers.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, (Root / "stdout").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, (Root / "stderr").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = 0;
        const int spawned =
            posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, pointers.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
            return -1;
        int code = -1000;
        if (!platform::WaitProcess(uint32_t(pid), 20000, &code)) {
            platform::KillProcess(uint32_t(pid));
            platform::WaitProcess(uint32_t(pid), 5000, nullptr);
        }
        return code;
    }

    std::string Out() const { return ReadFile(Root / "stdout"); }
    std::string Err() const { return ReadFile(Root / "stderr"); }

    std::string Instance;
    std::string Runtime;
    fs::path Root;
    fs::path Dir;
};

std::string ValidConfiguration() {
    testconfig::TDriverOptions options;
    options.AutoRunServer = false;
    testconfig::TSnmpDevice device;
    device.Link = "AGENT_LINK";
    return testconfig::Configuration(options, {device});
}

TEST_F(BrokenFiles, AreReportedThroughTheKernel) {
    const std::string configNotFound = "Конфигурационный файл не найден.";
    const std::string settingsFailed = "Ошибка инициализации специализированных данных.";
    struct TCase {
        const char* Name;
        bool ConfigOk;       // Plinvar.cfg a valid file, else as Broken says
        bool RequestsOk;     // Plinvar.xml a valid file, else as Broken says
        bool Unreadable;     // the broken one is a directory (not missing)
        std::string Report;  // the plug-in's report
        std::string Details; // the report after it, naming the file
    };
    const TCase cases[] = {
        {"Plinvar.cfg missing", false, true, false, configNotFound,
         "cannot read " + (Dir / "Plinvar.cfg").string()},
        {"Plinvar.cfg unreadable", false, true, true, configNotFound,
         "cannot read " + (Dir / "Plinvar.cfg").string()},
        {"Plinvar.xml missing", true, false, false, settingsFailed,
         (Dir / "Plinvar.xml").string() + ": SNMP: Нет конфигурационного файла."},
        {"Plinvar.xml unreadable", true, false, true, settingsFailed,
         (Dir / "Plinvar.xml").string() + ": "},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::error_code ec;
        fs::remove_all(Dir / "Plinvar.cfg", ec);
        fs::remove_all(Dir / "Plinvar.xml", ec);
        if (c.ConfigOk)
            std::ofstream(Dir / "Plinvar.cfg") << ValidConfiguration();
        else if (c.Unreadable)
            fs::create_directory(Dir / "Plinvar.cfg");
        if (c.RequestsOk)
            std::ofstream(Dir / "Plinvar.xml") << RequestFile;
        else if (c.Unreadable)
            fs::create_directory(Dir / "Plinvar.xml");

        ASSERT_EQ(Run(true), 0) << Err();
        const std::string out = Out();
        const std::string err = Err();
        EXPECT_TRUE(Contains(out, R"({"event":"report","code":0,"text":")" + c.Report + "\"}\n"))
            << out;
        EXPECT_TRUE(Contains(out, R"({"event":"report","code":0,"text":")")) << out;
        EXPECT_TRUE(Contains(err, "vantorelix-kernel: report 0: " + c.Report + "\n")) << err;
        EXPECT_TRUE(Contains(err, c.Details)) << err;
        // Every line of stdout stays one JSON object.
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);)
            EXPECT_TRUE(line.size() > 2 && line.front() == '{' && line.back() == '}') << line;

        // Without --json the report is on stderr only.
        ASSERT_EQ(Run(false), 0) << Err();
        EXPECT_FALSE(Contains(Out(), "report")) << Out();
        EXPECT_TRUE(Contains(Err(), "vantorelix-kernel: report 0: " + c.Report + "\n")) << Err();
    }
}

TEST_F(BrokenFiles, SoundFilesGiveNoReport) {
    std::ofstream(Dir / "Plinvar.cfg") << ValidConfiguration();
    std::ofstream(Dir / "Plinvar.xml") << RequestFile;
    ASSERT_EQ(Run(true), 0) << Err();
    // The driver thread's end at the stop is reported (-1) in every run; nothing of the files.
    EXPECT_FALSE(Contains(Out(), R"({"event":"report","code":0,)")) << Out();
    EXPECT_FALSE(Contains(Err(), "report 0:")) << Err();
    EXPECT_TRUE(Contains(Err(), "prefixes bound by the driver: SNMP1")) << Err();
}

} // namespace
