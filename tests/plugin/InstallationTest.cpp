// Installation and removal of the companion files on real directories: the exact log of each
// case, what is copied and what stays, failures made for real (a directory standing where a
// file is to be written or deleted).
#include "plugin/Installation.h"

#include "core/driver/SnmpDriver.h"
#include "core/errors/DriverError.h"
#include "platform/AnsiText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

using platform::Utf8ToAnsi;

// The installation writes its log in the code page. The expected texts are converted once from
// UTF-8 so that log lines compare byte for byte.
const std::string ServerStep = Utf8ToAnsi("Копируем сервер доступа к устройству...");
const std::string ConfigStep = Utf8ToAnsi("Копируется конфигурационный файл по умолчанию...");
const std::string DescriptionStep = Utf8ToAnsi("Копируется файл описания устройства...");
const std::string IconStep = Utf8ToAnsi("Копируется файл пиктограммы сервера...");
const std::string Copied = Utf8ToAnsi("Успешное копирование файла.");
const std::string CopyFailed = Utf8ToAnsi("ERROR: Ошибка копирвания файла!");
const std::string NotFound = Utf8ToAnsi("ERROR: Файл не найден!");
const std::string ConfigMissing =
    Utf8ToAnsi("WARRNING: Файл конфигурации поумолчанию не определен.");
const std::string DescriptionMissing =
    Utf8ToAnsi("WARRNING: Файл описания устроства не определен.");
// These two lines open every log, also the logs of runs refused at their directory check.
const std::vector<std::string> Head = {"GUID={370C1192-6854-41C0-9F23-871DF1A00AFA}",
                                       "Name=" + Utf8ToAnsi("Драйвер протокола SNMP. Версия 1.0")};

// This is the order in which the installation copies and logs the files. The removal checks only
// use it to list what is left.
const std::vector<std::string> AllFiles = {"Plinvar.srv", "Plinvar.cfg", "Plinvar.ini",
                                           "Plinvar.edd", "Plinvar.ico"};

// Reads the whole file as bytes. A file that cannot be opened yields an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each test gets a fresh root with source/ and target/, both texts ending in the separator. Driver
// is passed to every TInstallation and RemoveDriverFiles call.
class InstallationTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/plinvar-install-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        Root = pattern;
        Source = Root + "/source/";
        Target = Root + "/target/";
        fs::create_directories(Source);
        fs::create_directories(Target);
    }
    // The table-driven tests also call TearDown and SetUp in between to start each case from an
    // empty root. The error_code overload keeps a missing root from throwing.
    void TearDown() override {
        std::error_code error;
        fs::remove_all(Root, error);
    }

    void Put(const std::string& directory, const std::vector<std::string>& names,
             const std::string& content = "source of ") {
        // Each file holds the content followed by its own name, e.g. "source of Plinvar.cfg", so
        // every copied file shows where it came from.
        for (const std::string& name : names)
            std::ofstream(directory + name, std::ios::binary) << content << name;
    }

    // The three lines of a step for `name` between the two directories.
    std::vector<std::string> Step(const std::string& text, const std::string& name,
                                  const std::string& source, const std::string& target) {
        // The file lines join the directory texts and the name as given, so callers pass the
        // directory text exactly as the log must show it.
        return {text, Utf8ToAnsi("Исходный файл: ") + source + name,
                Utf8ToAnsi("Целевой файл: ") + target + name};
    }

    std::string Root;
    std::string Source;
    std::string Target;
    TSNMP_Driver Driver;
};

// Keeps what removal reports.
class TRecordingReporter : public TDriverErrorClass {
public:
    // Keeps every report as a (code, text) pair, in the order it arrived.
    void ReportText(int32_t code, std::string_view text) override {
        Reports.emplace_back(code, std::string(text));
    }
    std::vector<std::pair<int32_t, std::string>> Reports;
};

// Concatenates the expected log pieces in order.
std::vector<std::string> Join(std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Old copies of the server program and the settings stand at the target. Both are overwritten, and
// the settings file is logged under the configuration step.
TEST_F(InstallationTest, EveryFileIsCopiedOverTheTargetAndLogged) {
    Put(Source, AllFiles);
    Put(Target, {"Plinvar.srv", "Plinvar.ini"}, "old ");
    TInstallation installation(Driver);
    EXPECT_TRUE(installation.Run(Source, Target));
    EXPECT_FALSE(installation.FatalError());
    EXPECT_EQ(installation.Log(), Join({Head,
                                        Step(ServerStep, "Plinvar.srv", Source, Target),
                                        {Copied},
                                        Step(ConfigStep, "Plinvar.cfg", Source, Target),
                                        {Copied},
                                        Step(ConfigStep, "Plinvar.ini", Source, Target),
                                        {Copied},
                                        Step(DescriptionStep, "Plinvar.edd", Source, Target),
                                        {Copied},
                                        Step(IconStep, "Plinvar.ico", Source, Target),
                                        {Copied}}));
    // Every target file now has its source content, including the two that existed before.
    for (const std::string& name : AllFiles)
        EXPECT_EQ(ReadFile(Target + name), "source of " + name) << name;
    // The request configuration is no companion file of the installation.
    EXPECT_FALSE(fs::exists(Target + "Plinvar.xml"));
}

// The same directory, whatever text names it (without the separator, through "." or through a
// link): nothing is copied, the settings and the description log nothing, the result is true.
TEST_F(InstallationTest, SourceThatIsAlsoTheTargetCopiesNothing) {
    Put(Source, AllFiles);
    // The link gives the same source directory a second name.
    fs::create_directory_symlink(Source, Root + "/link");
    // Each pair is a target text and how the log shows it. "/source" is shown as Source with the
    // separator added; "./" and the link are shown as written, with a separator.
    const std::vector<std::pair<std::string, std::string>> targets = {
        {Source, Source},
        {Root + "/source", Source},
        {Root + "/source/./", Root + "/source/./"},
        {Root + "/link", Root + "/link/"},
    };
    // Only the server, configuration and icon steps appear, each still logged as copied. The
    // settings and description steps log nothing when both directories are the same.
    for (const auto& [target, shown] : targets) {
        TInstallation installation(Driver);
        EXPECT_TRUE(installation.Run(Source, target)) << target;
        EXPECT_FALSE(installation.FatalError());
        EXPECT_EQ(installation.Log(), Join({Head,
                                            Step(ServerStep, "Plinvar.srv", Source, shown),
                                            {Copied},
                                            Step(ConfigStep, "Plinvar.cfg", Source, shown),
                                            {Copied},
                                            Step(IconStep, "Plinvar.ico", Source, shown),
                                            {Copied}}))
            << target;
    }
    // The sources are unchanged, so no file was copied onto itself and truncated.
    for (const std::string& name : AllFiles)
        EXPECT_EQ(ReadFile(Source + name), "source of " + name) << name;
}

// Letter case makes another directory here: installing from Kit/ into kit/ copies every file.
TEST_F(InstallationTest, DirectoriesThatDifferInLetterCaseAreDifferent) {
    // These two names are distinct directories on a case-sensitive file system.
    const std::string upper = Root + "/Kit/";
    const std::string lower = Root + "/kit/";
    fs::create_directories(upper);
    fs::create_directories(lower);
    Put(upper, AllFiles);
    Put(lower, {"Plinvar.srv", "Plinvar.cfg"}, "old ");
    TInstallation installation(Driver);
    EXPECT_TRUE(installation.Run(upper, lower));
    EXPECT_EQ(installation.Log(), Join({Head,
                                        Step(ServerStep, "Plinvar.srv", upper, lower),
                                        {Copied},
                                        Step(ConfigStep, "Plinvar.cfg", upper, lower),
                                        {Copied},
                                        Step(ConfigStep, "Plinvar.ini", upper, lower),
                                        {Copied},
                                        Step(DescriptionStep, "Plinvar.edd", upper, lower),
                                        {Copied},
                                        Step(IconStep, "Plinvar.ico", upper, lower),
                                        {Copied}}));
    for (const std::string& name : AllFiles)
        EXPECT_EQ(ReadFile(lower + name), "source of " + name) << name;
}

// The host passes directories without the trailing separator: the separator is added, the
// files go into (and are removed from) that directory, and a sibling whose name begins with
// the directory's name is left alone.
TEST_F(InstallationTest, DirectoryTextsWithoutTheSeparatorNameTheDirectory) {
    Put(Source, AllFiles);
    // These siblings are what a missing separator would produce: Root + "/target" + "Plinvar.cfg".
    Put(Root + "/", {"targetPlinvar.cfg", "targetPlinvar.srv"}, "sibling ");
    const std::string target = Root + "/target";
    TInstallation installation(Driver);
    EXPECT_TRUE(installation.Run(Root + "/source", target));
    EXPECT_EQ(installation.Log()[3], Utf8ToAnsi("Исходный файл: ") + Source + "Plinvar.srv");
    EXPECT_EQ(installation.Log()[4], Utf8ToAnsi("Целевой файл: ") + Target + "Plinvar.srv");
    for (const std::string& name : AllFiles)
        EXPECT_EQ(ReadFile(Target + name), "source of " + name) << name;
    EXPECT_EQ(ReadFile(Root + "/targetPlinvar.cfg"), "sibling targetPlinvar.cfg");

    // Removal accepts the same separator-less text.
    EXPECT_TRUE(RemoveDriverFiles(Driver, target));
    for (const char* name : {"Plinvar.srv", "Plinvar.cfg", "Plinvar.ico", "Plinvar.edd"})
        EXPECT_FALSE(fs::exists(Target + name)) << name;
    // The settings file is never deleted by removal.
    EXPECT_TRUE(fs::exists(Target + "Plinvar.ini"));
    EXPECT_EQ(ReadFile(Root + "/targetPlinvar.cfg"), "sibling targetPlinvar.cfg");
    EXPECT_EQ(ReadFile(Root + "/targetPlinvar.srv"), "sibling targetPlinvar.srv");
}

// Empty, relative and missing directories are refused: installation logs why and fails (no
// file is touched, also when the relative text names a directory of the current directory);
// removal reports -6 and deletes nothing.
TEST_F(InstallationTest, EmptyRelativeOrMissingDirectoriesAreRefused) {
    // Target files carry "installed " so that any file touched by a refused call shows in its
    // content.
    Put(Source, AllFiles);
    Put(Target, AllFiles, "installed ");
    const std::string dirLine = Utf8ToAnsi("Исходный каталог: ");
    const std::string targetLine = Utf8ToAnsi("Целевой каталог: ");
    const std::string empty = Utf8ToAnsi("ERROR: Каталог не указан!");
    const std::string relative = Utf8ToAnsi("ERROR: Путь к каталогу должен быть полным!");
    const std::string missing = Utf8ToAnsi("ERROR: Каталог не найден!");
    const struct {
        std::string Text;
        std::string Problem;
    } cases[] = {
        {"", empty},
        {"   ", empty},
        {"target", relative},
        {"target/", relative},
        {"./target/", relative},
        {Root + "/absent/", missing},
        {Root + "/absent", missing},
        {Source + "Plinvar.srv", missing}, // a file is no directory
    };
    const fs::path before = fs::current_path();
    // A relative text such as "target" would name a real directory here, so refusal must come from
    // the text being relative. The old path is restored after the loop.
    fs::current_path(Root); // "target" would name a real directory here
    for (const auto& c : cases) {
        SCOPED_TRACE("[" + c.Text + "]");
        TInstallation asTarget(Driver);
        EXPECT_FALSE(asTarget.Run(Source, c.Text));
        EXPECT_TRUE(asTarget.FatalError());
        // The log names only the refused directory, with its text as given, followed by the
        // problem line. The directory check stops the run before any step.
        EXPECT_EQ(asTarget.Log(), Join({Head, {targetLine + c.Text, c.Problem}}));
        TInstallation asSource(Driver);
        EXPECT_FALSE(asSource.Run(c.Text, Target));
        EXPECT_TRUE(asSource.FatalError());
        EXPECT_EQ(asSource.Log(), Join({Head, {dirLine + c.Text, c.Problem}}));

        TRecordingReporter reporter;
        EXPECT_FALSE(RemoveDriverFiles(Driver, c.Text, &reporter));
        ASSERT_EQ(reporter.Reports.size(), 1u);
        EXPECT_EQ(reporter.Reports[0].first, -6);
        // substr(7) drops the seven-character "ERROR: " prefix. For a missing directory the report
        // reads "DLM::DLMRemoveDriver: " + the problem's remaining text + " " + the directory
        // text, with code -6.
        EXPECT_EQ(reporter.Reports[0].second,
                  "DLM::DLMRemoveDriver: " + c.Problem.substr(7) + " " + c.Text);
        // Without a reporter the refusal is just the false result.
        EXPECT_FALSE(RemoveDriverFiles(Driver, c.Text)); // without a reporter, just false
        for (const std::string& name : AllFiles)
            EXPECT_EQ(ReadFile(Target + name), "installed " + name) << name;
    }
    fs::current_path(before);
    // No refused call created the missing directory.
    EXPECT_FALSE(fs::exists(Root + "/absent"));
}

// A copy that fails half-way (the file-size limit of a child process) leaves the old target
// byte for byte, and no temporary file beside it.
TEST_F(InstallationTest, AFailedCopyLeavesTheOldTargetAsItWas) {
    Put(Source, {"Plinvar.cfg", "Plinvar.ini", "Plinvar.edd"});
    // The 256 KiB server program exceeds the child's 64 KiB file-size limit, while the small files
    // fit under it.
    std::ofstream(Source + "Plinvar.srv", std::ios::binary) << std::string(256 * 1024, 'S');
    const std::string old = "old server program\n" + std::string(100, 'o');
    std::ofstream(Target + "Plinvar.srv", std::ios::binary) << old;
    // Set so the final check can compare the target's permission bits with the source's.
    fs::permissions(Source + "Plinvar.srv", fs::perms(0755));

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // Only the forked child runs under the limit, so the parent's later copy is not affected.
    if (child == 0) {
        // With SIGXFSZ ignored, passing the limit makes the write fail with an error instead of
        // ending the process.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{64 * 1024, 64 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        TInstallation installation(Driver);
        const bool result = installation.Run(Source, Target);
        const bool failedLogged = std::find(installation.Log().begin(), installation.Log().end(),
                                            CopyFailed) != installation.Log().end();
        // The three outcomes are packed as bits: 1 for the result, 2 for the fatal flag, 4 for the
        // copy error being logged. The expected 2 | 4 = 6 means the run failed, was fatal and
        // logged the copy error. _exit leaves the child without running the test framework's exit
        // handlers.
        _exit((result ? 1 : 0) | (installation.FatalError() ? 2 : 0) | (failedLogged ? 4 : 0));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 2 | 4); // false, fatal, the copy error logged
    EXPECT_EQ(ReadFile(Target + "Plinvar.srv"), old);
    // The small files were copied; nothing else is left in the target.
    std::vector<std::string> names;
    // Exactly the four names may remain, so a temporary file from the failed copy would make the
    // comparison fail.
    for (const auto& entry : fs::directory_iterator(Target))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Plinvar.cfg", "Plinvar.edd", "Plinvar.ini",
                                               "Plinvar.srv"}));

    // Without the limit the copy replaces it, with the source's permission bits.
    TInstallation installation(Driver);
    EXPECT_TRUE(installation.Run(Source, Target));
    EXPECT_EQ(ReadFile(Target + "Plinvar.srv"), std::string(256 * 1024, 'S'));
    // Masking with perms::all compares only the permission bits and ignores the special bits.
    EXPECT_EQ(fs::status(Target + "Plinvar.srv").permissions() & fs::perms::all, fs::perms(0755));
}

// Each case takes some files away from the source or puts a directory where a target file is
// to be written; the log of the step, the result and the fatal flag follow.
struct TPartialCase {
    const char* Name;
    std::vector<std::string> MissingAtSource;
    std::vector<std::string> DirectoryAtTarget;
    bool Result;
    bool Fatal;
};

TEST_F(InstallationTest, MissingAndFailedFilesAreLoggedAndTheRestStillRuns) {
    // Only trouble with the server program is fatal. A failed copy of another file makes the
    // result false without being fatal; a missing file other than the server program keeps it
    // true.
    const std::vector<TPartialCase> cases = {
        {"no server program", {"Plinvar.srv"}, {}, false, true},
        {"server copy fails", {}, {"Plinvar.srv"}, false, true},
        {"no configuration", {"Plinvar.cfg"}, {}, true, false},
        {"no settings, no description", {"Plinvar.ini", "Plinvar.edd"}, {}, true, false},
        {"no icon", {"Plinvar.ico"}, {}, true, false},
        {"configuration copy fails", {}, {"Plinvar.cfg"}, false, false},
        {"description copy fails", {}, {"Plinvar.edd"}, false, false},
        {"icon copy fails", {}, {"Plinvar.ico"}, false, false},
    };
    // The steps in copy order, each with the step text its three lines begin with.
    const std::vector<std::pair<std::string, std::string>> steps = {
        {"Plinvar.srv", ServerStep},      {"Plinvar.cfg", ConfigStep}, {"Plinvar.ini", ConfigStep},
        {"Plinvar.edd", DescriptionStep}, {"Plinvar.ico", IconStep},
    };
    for (const TPartialCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case starts from a fresh root within this one test.
        TearDown();
        SetUp();
        Put(Source, AllFiles);
        for (const std::string& name : c.MissingAtSource)
            fs::remove(Source + name);
        for (const std::string& name : c.DirectoryAtTarget)
            fs::create_directories(Target + name + "/inside");

        std::vector<std::string> expected = Head;
        for (const auto& [name, text] : steps) {
            const bool missing = std::find(c.MissingAtSource.begin(), c.MissingAtSource.end(),
                                           name) != c.MissingAtSource.end();
            const bool blocked = std::find(c.DirectoryAtTarget.begin(), c.DirectoryAtTarget.end(),
                                           name) != c.DirectoryAtTarget.end();
            // A missing icon has no step lines at all, unlike the other missing files.
            if (missing && name == "Plinvar.ico")
                continue; // a missing icon leaves no trace
            for (const std::string& line : Step(text, name, Source, Target))
                expected.push_back(line);
            // A missing server program logs NotFound, a missing description logs
            // DescriptionMissing, and a missing configuration or settings file logs ConfigMissing.
            if (missing)
                expected.push_back(name == "Plinvar.srv"   ? NotFound
                                   : name == "Plinvar.edd" ? DescriptionMissing
                                                           : ConfigMissing);
            else
                expected.push_back(blocked ? CopyFailed : Copied);
        }

        TInstallation installation(Driver);
        EXPECT_EQ(installation.Run(Source, Target), c.Result);
        EXPECT_EQ(installation.FatalError(), c.Fatal);
        EXPECT_EQ(installation.Log(), expected);
        // A file is a regular file at the target only if it was at the source and no directory
        // blocked it. A blocked name is a directory, so is_regular_file is false for it too.
        for (const std::string& name : AllFiles) {
            const bool copied = std::find(c.MissingAtSource.begin(), c.MissingAtSource.end(),
                                          name) == c.MissingAtSource.end() &&
                                std::find(c.DirectoryAtTarget.begin(), c.DirectoryAtTarget.end(),
                                          name) == c.DirectoryAtTarget.end();
            EXPECT_EQ(fs::is_regular_file(Target + name), copied) << name;
        }
    }
}

// File paths are the directory text and the name, trimmed of surrounding blanks.
TEST_F(InstallationTest, PathsAreTrimmed) {
    Put(Source, {"Plinvar.srv", "Plinvar.cfg"});
    TInstallation installation(Driver);
    // The leading blanks are trimmed, and the file lines show the trimmed directory texts.
    EXPECT_TRUE(installation.Run("  " + Source, "\t" + Target));
    // Guards the two index reads below.
    ASSERT_GE(installation.Log().size(), 5u);
    EXPECT_EQ(installation.Log()[3], Utf8ToAnsi("Исходный файл: ") + Source + "Plinvar.srv");
    EXPECT_EQ(installation.Log()[4], Utf8ToAnsi("Целевой файл: ") + Target + "Plinvar.srv");
    EXPECT_EQ(ReadFile(Target + "Plinvar.cfg"), "source of Plinvar.cfg");
    // A second run starts a new log and clears the fatal flag.
    fs::remove(Source + "Plinvar.srv");
    // The same object is reused: a missing server program makes this run false and fatal.
    EXPECT_FALSE(installation.Run(Source, Target));
    EXPECT_TRUE(installation.FatalError());
    Put(Source, {"Plinvar.srv"});
    EXPECT_TRUE(installation.Run(Source, Target));
    EXPECT_FALSE(installation.FatalError());
    // The reused object's log starts again with the head line instead of continuing the previous
    // run's log.
    EXPECT_EQ(installation.Log().front(), Head.front());
}

// Directories are non-empty directories under a companion file's name, which removal cannot
// delete. Left is the set expected afterwards.
struct TRemovalCase {
    const char* Name;
    std::vector<std::string> Files;       // present before the removal
    std::vector<std::string> Directories; // non-empty directories under a companion's name
    bool Result;
    std::vector<std::string> Left; // what is there afterwards
};

// Removal deletes the server program, configuration, icon and description in that order, never the
// settings, and stops at the first failure. For example, when the configuration is a directory,
// the server program is gone but the configuration, icon and description stay. An empty directory
// still gives true.
TEST_F(InstallationTest, RemovalDeletesInOrderAndStopsAtTheFirstFailure) {
    const std::vector<TRemovalCase> cases = {
        {"empty directory", {}, {}, true, {}},
        {"every file", AllFiles, {}, true, {"Plinvar.ini"}},
        {"only the description", {"Plinvar.edd"}, {}, true, {}},
        {"configuration cannot be deleted",
         {"Plinvar.srv", "Plinvar.ico", "Plinvar.edd", "Plinvar.ini"},
         {"Plinvar.cfg"},
         false,
         {"Plinvar.cfg", "Plinvar.ico", "Plinvar.edd", "Plinvar.ini"}},
        {"server program cannot be deleted",
         {"Plinvar.cfg", "Plinvar.ico", "Plinvar.edd"},
         {"Plinvar.srv"},
         false,
         {"Plinvar.srv", "Plinvar.cfg", "Plinvar.ico", "Plinvar.edd"}},
        {"description, the last, cannot be deleted",
         {"Plinvar.srv", "Plinvar.cfg", "Plinvar.ico"},
         {"Plinvar.edd"},
         false,
         {"Plinvar.edd"}},
    };
    for (const TRemovalCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TearDown();
        SetUp();
        Put(Target, c.Files);
        for (const std::string& name : c.Directories)
            fs::create_directories(Target + name + "/inside");
        EXPECT_EQ(RemoveDriverFiles(Driver, Target), c.Result);
        std::vector<std::string> left;
        // Both lists are built in AllFiles order, so the comparison ignores the order in which the
        // case lists what is left.
        for (const std::string& name : AllFiles)
            if (fs::exists(Target + name))
                left.push_back(name);
        std::vector<std::string> expected;
        for (const std::string& name : AllFiles)
            if (std::find(c.Left.begin(), c.Left.end(), name) != c.Left.end())
                expected.push_back(name);
        EXPECT_EQ(left, expected);
    }
}

} // namespace
