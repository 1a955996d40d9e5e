// vantorelix-kernel as a real process against a fake plug-in: exit codes, the JSON lines of a
// run, data blocks on the kernel window, tag writes from its input, and the stop by SIGTERM.
#include "kernel/Ostrilax.h"

#include "platform/Process.h"
#include "platform/SharedMemory.h"
#include "platform/Ticks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <vector>

// Each test runs the vantorelix-kernel binary as a child process through posix_spawn, in a
// temporary directory of its own that holds tags.db and a copy of the fake plug-in named
// Plinvar.dlm. The child's standard input is read from a file and its standard output and error go
// to files that the tests read once it ends. The fake takes its orders from FAKE_* environment
// variables that the child inherits through environ, and it records its calls in fake.log, which
// the tests poll or read. SetUp sets a VANTORELIX_INSTANCE name for each test; Published reads the
// host's published table through the in-process API under that name. TearDown kills any host still
// running, unlinks the /dev/shm objects that carry the instance prefix and removes the runtime
// directory.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Tags of the fake kernel: A_TAG and B_TAG/C_TAG in prefixes the fake binds (A, B), D_TAG in
// one it does not.
const char* const TagDatabase =
    "A_TAG | 101 |  a : DEVICE=1; ADDRESS=1 | 0 | 0 | 100 | 0 | 0 | 0 | 7\n"
    "B_TAG | 102 | B: DEVICE=1; ADDRESS=2 | 0 | 0 | 100 | 0 | 0 | 0 | 0\n"
    "C_TAG | 103 | B: DEVICE=1; ADDRESS=3 | 0 | 0 | 100 | 0 | 0 | 0 | 0\n"
    "D_TAG | 104 | MODBUS1: DEVICE=1; ADDRESS=1 | 0 | 0 | 10 | 0 | 0 | 0 | 1\n";

// A missing or unreadable file yields an empty string, because the failed stream gives an empty
// iterator range; FakeLog() therefore reads "" when the plug-in never wrote a log.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Splits on '\n'. A trailing newline adds no empty last element, but an empty line in the middle
// is kept, so expected vectors list exactly the printed lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class KernelHost : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id with a per-process counter keeps names apart across tests in one binary
        // and across test binaries running at once, e.g. "kh4211-0", then "kh4211-1".
        static std::atomic<int> counter{0};
        Instance = "kh" + std::to_string(platform::GetCurrentProcessId()) + "-" +
                   std::to_string(counter++);
        // This is set before the runtime directory is read and before any spawn, so this process
        // and the child use the same instance name; overwrite=1 replaces the previous test's
        // value.
        setenv("VANTORELIX_INSTANCE", Instance.c_str(), 1);
        Runtime = platform::RuntimeDirectory();
        Root = fs::temp_directory_path() / ("plinvar-kernel-" + Instance);
        // Clears leftovers from an earlier run that used the same name, so create_directories and
        // copy_file start from an empty directory.
        fs::remove_all(Root);
        // The trailing slash lets paths be built by plain concatenation (Dir + "tags.db"), and the
        // log check in the JSON test expects the directory with that slash.
        Dir = (Root / "kernel").string() + "/";
        fs::create_directories(Dir);
        std::ofstream(Dir + "tags.db") << TagDatabase;
        // copy_file fails when the target already exists; the directory is new here, and the
        // exit-code test removes the file before it copies again.
        fs::copy_file(FAKE_PLUGIN_PATH, Dir + "Plinvar.dlm");
        // A FAKE_* value left by another test would steer this test's fake, so each one starts
        // unset.
        for (const char* name : {"FAKE_INIT_RESULT", "FAKE_PREFIXES", "FAKE_BLOCK", "FAKE_TIME"})
            unsetenv(name);
    }

    void TearDown() override {
        // Pid is non-zero only while a started host has not been reaped by Wait, for example after
        // a failed assertion or a timeout.
        if (Pid != 0) {
            platform::KillProcess(Pid);
            platform::WaitProcess(Pid, 5000, nullptr);
        }
        for (const char* name : {"FAKE_INIT_RESULT", "FAKE_PREFIXES", "FAKE_BLOCK", "FAKE_TIME"})
            unsetenv(name);
        std::error_code ec;
        fs::remove_all(Root, ec);
        const std::string prefix = "vantorelix-" + Instance + ".";
        // With the error_code overload, a missing /dev/shm makes the loop run zero times.
        // shm_unlink expects the name with a leading slash, which the file name in /dev/shm lacks.
        for (const auto& entry : fs::directory_iterator("/dev/shm", ec))
            if (entry.path().filename().string().rfind(prefix, 0) == 0)
                shm_unlink(("/" + entry.path().filename().string()).c_str());
        if (!Runtime.empty())
            fs::remove_all(Runtime, ec);
        unsetenv("VANTORELIX_INSTANCE");
    }

    // Starts the host with these arguments, the input text on its standard input, and its
    // output in files.
    void Start(const std::vector<std::string>& args, const std::string& input = "") {
        // The input is written before the spawn; with an empty input the host reads end-of-file at
        // once.
        std::ofstream(Root / "stdin") << input;
        std::vector<std::string> argv = {KERNEL_HOST_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> pointers;
        // The char pointers point into the argv strings, which stay alive until posix_spawn
        // returns.
        for (auto& arg : argv)
            pointers.push_back(arg.data());
        pointers.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // These file actions replace descriptors 0, 1 and 2 in the child only. O_TRUNC on stdout
        // and stderr means each Run in a loop sees only its own output.
        posix_spawn_file_actions_addopen(&actions, 0, (Root / "stdin").c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, (Root / "stdout").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, (Root / "stderr").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = 0;
        // environ passes this process's environment, including the FAKE_* and VANTORELIX_INSTANCE
        // values set by setenv, on to the host.
        ASSERT_EQ(posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, pointers.data(), environ),
                  0);
        posix_spawn_file_actions_destroy(&actions);
        Pid = uint32_t(pid);
    }

    // The exit code, or -1000 when the host did not end within the bound.
    int Wait(uint32_t timeoutMs = 15000) {
        int code = -1000;
        // On a timeout Pid stays set, so TearDown still kills and reaps the host.
        if (!platform::WaitProcess(Pid, timeoutMs, &code))
            return -1000;
        Pid = 0;
        return code;
    }

    int Run(const std::vector<std::string>& args, const std::string& input = "") {
        Start(args, input);
        return Wait();
    }

    std::string Out() const { return ReadFile((Root / "stdout").string()); }
    std::string Err() const { return ReadFile((Root / "stderr").string()); }
    std::string FakeLog() const { return ReadFile(Dir + "fake.log"); }

    // Waits at most timeoutMs for the fake's log to hold this text.
    bool WaitForLog(const std::string& text, uint32_t timeoutMs = 5000) const {
        // Rereads the whole log every 20 ms until the text appears or timeoutMs passes.
        const uint32_t start = platform::GetTickCount();
        while (platform::TicksSince(start) < timeoutMs) {
            if (Contains(FakeLog(), text))
                return true;
            platform::Sleep(20);
        }
        return false;
    }

    // The value the published table holds for a tag, NaN when it has none.
    static double Published(const char* name) {
        TKernelTagInfo info{};
        // Size is set to the struct's own size before each call, for both the info and the value
        // struct.
        info.Size.Set(sizeof(info));
        // The lookup goes by name to the global index, then by that index to the value. Any
        // failure returns NaN, which never compares equal, so the polling loops keep waiting until
        // their time bound.
        if (API_GetTagInfoByName(name, &info) != OstrilaxOk)
            return std::nan("");
        TKernelTagValue value{};
        value.Size.Set(sizeof(value));
        if (API_GetTagValueByGlobalIndex(info.GlobalIndex.Get(), &value) != OstrilaxOk)
            return std::nan("");
        return value.Value.Get();
    }

    std::string Instance;
    std::string Runtime;
    fs::path Root;
    std::string Dir;
    uint32_t Pid = 0;
};

// Exit codes by case: 2 for bad arguments, 1 for a missing tag database, 3 for a missing plug-in
// or export, 4 for a failed init. Each case must also print a matching diagnostic on stderr.
TEST_F(KernelHost, RefusesToStartWithTheDocumentedExitCodes) {
    struct Case {
        const char* Name;
        std::vector<std::string> Args; // "DIR" stands for the kernel directory
        const char* Plugin;            // "fake", "no-write" or "none"
        const char* InitResult;
        int Exit;
        const char* Diagnostic;
    };
    const Case cases[] = {
        {"no arguments", {}, "fake", "0", 2, "--dir is required"},
        {"--dir without value", {"--dir"}, "fake", "0", 2, "--dir needs a value"},
        {"unknown option", {"--dir", "DIR", "--verbose"}, "fake", "0", 2, "unknown argument"},
        {"seconds not a number", {"--dir", "DIR", "--seconds", "2x"}, "fake", "0", 2, "--seconds"},
        {"negative seconds", {"--dir", "DIR", "--seconds", "-1"}, "fake", "0", 2, "--seconds"},
        {"no tag database",
         {"--dir", "DIR", "--tags", "DIR/missing.db"},
         "fake",
         "0",
         1,
         "missing.db"},
        {"no plug-in", {"--dir", "DIR", "--json"}, "none", "0", 3, "Plinvar.dlm"},
        {"export missing", {"--dir", "DIR", "--json"}, "no-write", "0", 3, "DLMWriteDataDrv"},
        {"init fails", {"--dir", "DIR", "--json"}, "fake", "-4", 4, "DLMInitDeviceDrv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Every case starts without a plug-in and without a log; the "none" case leaves the
        // plug-in absent.
        fs::remove(Dir + "Plinvar.dlm");
        fs::remove(Dir + "fake.log");
        if (std::string(c.Plugin) == "fake")
            fs::copy_file(FAKE_PLUGIN_PATH, Dir + "Plinvar.dlm");
        else if (std::string(c.Plugin) == "no-write")
            fs::copy_file(FAKE_PLUGIN_NO_WRITE_PATH, Dir + "Plinvar.dlm");
        // Only the "init fails" case sets a non-zero result; every case sets the variable so the
        // previous case's value is overwritten.
        setenv("FAKE_INIT_RESULT", c.InitResult, 1);
        std::vector<std::string> args;
        for (std::string arg : c.Args) {
            if (arg.rfind("DIR", 0) == 0)
                arg = Dir + arg.substr(std::min<size_t>(arg.size(), 4));
            args.push_back(arg);
        }
        EXPECT_EQ(Run(args), c.Exit);
        EXPECT_TRUE(Contains(Err(), c.Diagnostic)) << Err();
        // Only the failed init prints to stdout; the argument, database and plug-in failures leave
        // stdout empty.
        if (c.Exit == 4) {
            // The failed init is reported; nothing is run or stopped after it.
            EXPECT_EQ(Out(), "{\"event\":\"init\",\"result\":-4}\n");
            EXPECT_FALSE(Contains(FakeLog(), "run"));
        } else {
            EXPECT_EQ(Out(), "");
        }
    }
    // --help ends with 0 and prints its usage on stdout, not stderr.
    EXPECT_EQ(Run({"--help"}), 0);
    EXPECT_TRUE(Contains(Out(), "usage: vantorelix-kernel --dir DIR"));
}

TEST_F(KernelHost, PrintsTheExportsAndTheAcceptedBlockAsJsonLines) {
    // The fake delivers one block of id=value pairs: 999 has no tag in tags.db and 103 is NaN.
    setenv("FAKE_BLOCK", "102=2.5,999=1,103=nan", 1);
    ASSERT_EQ(Run({"--dir", Dir, "--seconds", "1", "--json"}), 0) << Err();
    // The unknown id prints with an empty tag name, the NaN prints as JSON null, and the -5 stop
    // result is the fake's own answer; "done" follows it.
    const std::vector<std::string> expected = {
        R"({"event":"init","result":0})",
        R"({"event":"run","result":0})",
        R"({"tag":"B_TAG","id":102,"value":2.5,"time":"01:02:03.004"})",
        R"({"tag":"","id":999,"value":1,"time":"01:02:03.004"})",
        R"({"tag":"C_TAG","id":103,"value":null,"time":"01:02:03.004"})",
        R"({"event":"stop","result":-5})",
        R"({"event":"done","result":0})",
    };
    EXPECT_EQ(Lines(Out()), expected);
    EXPECT_TRUE(Contains(Err(), "999")) << Err();

    // The host record, the two answers of the window, and the value Veddomir holds afterwards.
    const std::string log = FakeLog();
    // canonical resolves symlinks in the temporary path, because the fake logs the directory in
    // that form with its trailing slash.
    EXPECT_TRUE(Contains(log, "init dir=" + fs::canonical(Dir).string() +
                                  "/ window=live message=1124 driver=7 configonly=0"))
        << log;
    EXPECT_TRUE(Contains(log, "refused 0\nblock 2002\nveddomir 102 2.5\n")) << log;
    EXPECT_TRUE(Contains(log, "stop\ndone\n")) << log;
}

// a_tag in lower case reaches A_TAG, so tag names on input are matched without regard to case. The
// first write's value2 of 7 is A_TAG's starting value from tags.db.
TEST_F(KernelHost, SetOnABoundTagWritesItThroughThePlugin) {
    // The second write carries the first one's value as the value before.
    ASSERT_EQ(Run({"--dir", Dir, "--seconds", "1", "--json"}, "set A_TAG 5\nset a_tag -0.25\n"), 0)
        << Err();
    const std::vector<std::string> expected = {
        R"({"event":"init","result":0})",  R"({"event":"run","result":0})",
        R"({"event":"write","result":0})", R"({"event":"write","result":0})",
        R"({"event":"stop","result":-5})", R"({"event":"done","result":0})",
    };
    EXPECT_EQ(Lines(Out()), expected);
    std::vector<std::string> items;
    for (const std::string& line : Lines(FakeLog())) {
        if (line.rfind("write ", 0) == 0)
            items.push_back(line);
        if (line.rfind("item ", 0) == 0) {
            // Day and time are the host's clock: a day after 2020, a time within one day.
            const size_t day = line.find(" day=");
            const size_t time = line.find(" time=");
            ASSERT_NE(time, std::string::npos);
            // The offsets 5 and 6 skip the " day=" and " time=" markers to the numbers that follow
            // them.
            EXPECT_GT(std::atoi(line.c_str() + day + 5), 737790);
            const int timeOfDay = std::atoi(line.c_str() + time + 6);
            EXPECT_TRUE(timeOfDay >= 0 && timeOfDay < 86400000) << line;
            items.push_back(line.substr(0, day));
        }
    }
    const std::vector<std::string> expectedItems = {
        "write number=1 driver=7 count=1", "item id=101 value=5 value2=7",
        "write number=1 driver=7 count=1", "item id=101 value=-0.25 value2=5"};
    EXPECT_EQ(items, expectedItems);
}

// D_TAG's prefix is not bound by the fake, so the set goes only to the kernel's table.
TEST_F(KernelHost, SetOnAnUnboundTagChangesOnlyTheKernel) {
    Start({"--dir", Dir, "--seconds", "2", "--json"}, "set D_TAG 9.5\n");
    const uint32_t start = platform::GetTickCount();
    // The 1800 ms bound falls inside the 2-second run, so the value is read while the host is
    // still publishing it.
    while (Published("D_TAG") != 9.5 && platform::TicksSince(start) < 1800)
        platform::Sleep(20);
    EXPECT_EQ(Published("D_TAG"), 9.5);
    ASSERT_EQ(Wait(), 0) << Err();
    EXPECT_FALSE(Contains(Out(), "write"));
    EXPECT_FALSE(Contains(FakeLog(), "write"));
}

TEST_F(KernelHost, BadInputLinesGetADiagnosticAndNothingElse) {
    ASSERT_EQ(Run({"--dir", Dir, "--seconds", "1", "--json"},
                  "set NO_SUCH_TAG 1\nset A_TAG\nset A_TAG many\nreset A_TAG 1\n\n"),
              0);
    const std::vector<std::string> expected = {
        R"({"event":"init","result":0})", R"({"event":"run","result":0})",
        R"({"event":"stop","result":-5})", R"({"event":"done","result":0})"};
    EXPECT_EQ(Lines(Out()), expected);
    const std::string err = Err();
    for (const char* part : {"unknown tag NO_SUCH_TAG", "set needs a tag name and a value",
                             "'many' is not a finite number", "unknown command 'reset'"})
        EXPECT_TRUE(Contains(err, part)) << part << "\n" << err;
    EXPECT_FALSE(Contains(FakeLog(), "write"));
}

// 65536 'x' bytes plus the set text make one line longer than the limit; the whole line is
// dropped, while the next line, set B_TAG 5, still reaches the plug-in.
TEST_F(KernelHost, AnOverlongInputLineIsDroppedWholeWithOneDiagnostic) {
    // The tail of the long line used to be executed: A_TAG took 77 and went to the plug-in.
    const std::string longLine = std::string(65536, 'x') + "set A_TAG 77\n";
    ASSERT_EQ(Run({"--dir", Dir, "--seconds", "2", "--json"}, longLine + "set B_TAG 5\n"), 0);
    const std::string log = FakeLog();
    EXPECT_FALSE(Contains(log, "id=101")) << log;
    EXPECT_TRUE(Contains(log, "item id=102 value=5 ")) << log;
    const std::string err = Err();
    const std::string diagnostic = "an input line longer than 65536 bytes is discarded";
    const size_t first = err.find(diagnostic);
    EXPECT_NE(first, std::string::npos) << err;
    // A search from just after the first match checks that the diagnostic is printed only once for
    // the one long line.
    EXPECT_EQ(err.find(diagnostic, first + 1), std::string::npos) << err;
    EXPECT_FALSE(Contains(err, "unknown command")) << err;
}

// Without --seconds the host runs until it gets a signal, and without --json it prints the
// readable form.
TEST_F(KernelHost, RunsUntilSigtermAndStopsThePlugin) {
    setenv("FAKE_BLOCK", "102=4", 1);
    Start({"--dir", Dir});
    ASSERT_TRUE(WaitForLog("block 2002")) << FakeLog() << Err();
    // The accepted block reached the published table too.
    const uint32_t start = platform::GetTickCount();
    while (Published("B_TAG") != 4.0 && platform::TicksSince(start) < 2000)
        platform::Sleep(20);
    EXPECT_EQ(Published("B_TAG"), 4.0);
    // The host must stop the plug-in on SIGTERM ("stop", then "done") and still exit with 0.
    ASSERT_EQ(kill(pid_t(Pid), SIGTERM), 0);
    EXPECT_EQ(Wait(10000), 0) << Err();
    EXPECT_TRUE(Contains(FakeLog(), "stop\ndone\n")) << FakeLog();
    // The readable output: the tag's time, name, id and value.
    EXPECT_TRUE(Contains(Out(), "01:02:03.004  B_TAG (102) = 4")) << Out();
    EXPECT_TRUE(Contains(Err(), "stop -> -5")) << Err();
}

#ifndef KERNEL_HOST_HAS_WINDOW
// In a build without a window, --gui is rejected as a bad argument (exit 2) before the plug-in is
// loaded, so fake.log is never created.
TEST_F(KernelHost, WithoutAWindowBuiltInGuiIsABadArgument) {
    Start({"--dir", Dir, "--seconds", "2", "--gui"});
    EXPECT_EQ(Wait(15000), 2);
    EXPECT_TRUE(Contains(Err(), "built without a window")) << Err();
    EXPECT_EQ(FakeLog(), "") << "the plug-in was loaded";
}
#else
TEST_F(KernelHost, WithItsWindowItRunsTakesBlocksAndInputAndEndsByItself) {
    // Offscreen: the test machine has no display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("FAKE_BLOCK", "102=4", 1);
    Start({"--dir", Dir, "--seconds", "2", "--gui"}, "set A_TAG 5\n");
    const int code = Wait(15000);
    // The child has its own copy of the environment from the spawn, so unsetting the variable here
    // does not affect the running host.
    unsetenv("QT_QPA_PLATFORM");
    ASSERT_EQ(code, 0) << Err();
    const std::string log = FakeLog();
    for (const char* part :
         {"init dir=", "run\n", "block 2002\n", "write number=1 driver=7 count=1\n",
          "item id=101 value=5 value2=7", "stop\ndone\n"})
        EXPECT_TRUE(Contains(log, part)) << part << "\n" << log;
    // The output is the headless one.
    EXPECT_TRUE(Contains(Out(), "01:02:03.004  B_TAG (102) = 4")) << Out();
    // "[set]" marks the value that came from the input line rather than from a delivered block.
    EXPECT_TRUE(Contains(Out(), "A_TAG (101) = 5  [set]")) << Out();
}

TEST_F(KernelHost, WithItsWindowItStopsOnSigterm) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("FAKE_BLOCK", "102=4", 1);
    Start({"--dir", Dir, "--gui", "--json"});
    // The environment was copied at spawn, so the variable can be cleared while the host keeps
    // running.
    unsetenv("QT_QPA_PLATFORM");
    ASSERT_TRUE(WaitForLog("block 2002")) << FakeLog() << Err();
    ASSERT_EQ(kill(pid_t(Pid), SIGTERM), 0);
    EXPECT_EQ(Wait(10000), 0) << Err();
    EXPECT_TRUE(Contains(FakeLog(), "stop\ndone\n")) << FakeLog();
    const std::vector<std::string> expected = {
        R"({"event":"init","result":0})",
        R"({"event":"run","result":0})",
        R"({"tag":"B_TAG","id":102,"value":4,"time":"01:02:03.004"})",
        R"({"event":"stop","result":-5})",
        R"({"event":"done","result":0})",
    };
    EXPECT_EQ(Lines(Out()), expected);
}
#endif

} // namespace
