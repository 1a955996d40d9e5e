// Installation and removal of the companion files on real directories: the exact log of each
// case, what is copied and what stays, failures made for real (a directory standing where a
// file is to be written or deleted).
#include "plugin/Installation.h"

#include "core/driver/SnmpDriver.h"
#include "platform/AnsiText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using platform::Utf8ToAnsi;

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
const std::vector<std::string> Head = {"GUID={370C1192-6854-41C0-9F23-871DF1A00AFA}",
                                       "Name=" + Utf8ToAnsi("Драйвер протокола SNMP. Версия 1.0")};

const std::vector<std::string> AllFiles = {"Plinvar.srv", "Plinvar.cfg", "Plinvar.ini",
                                           "Plinvar.edd", "Plinvar.ico"};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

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
    void TearDown() override {
        std::error_code error;
        fs::remove_all(Root, error);
    }

    void Put(const std::string& directory, const std::vector<std::string>& names,
             const std::string& content = "source of ") {
        for (const std::string& name : names)
            std::ofstream(directory + name, std::ios::binary) << content << name;
    }

    // The three lines of a step for `name` between the two directories.
    std::vector<std::string> Step(const std::string& text, const std::string& name,
                                  const std::string& source, const std::string& target) {
        return {text, Utf8ToAnsi("Исходный файл: ") + source + name,
                Utf8ToAnsi("Целевой файл: ") + target + name};
    }

    std::string Root;
    std::string Source;
    std::string Target;
    TSNMP_Driver Driver;
};

std::vector<std::string> Join(std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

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
    for (const std::string& name : AllFiles)
        EXPECT_EQ(ReadFile(Target + name), "source of " + name) << name;
    // The request configuration is no companion file of the installation.
    EXPECT_FALSE(fs::exists(Target + "Plinvar.xml"));
}

// The same directory, also when its text differs only in letter case: nothing is copied, the
// settings and the description log nothing, the result is true.
TEST_F(InstallationTest, SourceThatIsAlsoTheTargetCopiesNothing) {
    Put(Source, AllFiles);
    for (const std::string& target : {Source, Root + "/SOURCE/"}) {
        TInstallation installation(Driver);
        EXPECT_TRUE(installation.Run(Source, target)) << target;
        EXPECT_FALSE(installation.FatalError());
        EXPECT_EQ(installation.Log(), Join({Head,
                                            Step(ServerStep, "Plinvar.srv", Source, target),
                                            {Copied},
                                            Step(ConfigStep, "Plinvar.cfg", Source, target),
                                            {Copied},
                                            Step(IconStep, "Plinvar.ico", Source, target),
                                            {Copied}}))
            << target;
    }
    EXPECT_FALSE(fs::exists(Root + "/SOURCE"));
    for (const std::string& name : AllFiles)
        EXPECT_EQ(ReadFile(Source + name), "source of " + name) << name;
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
    const std::vector<std::pair<std::string, std::string>> steps = {
        {"Plinvar.srv", ServerStep},      {"Plinvar.cfg", ConfigStep}, {"Plinvar.ini", ConfigStep},
        {"Plinvar.edd", DescriptionStep}, {"Plinvar.ico", IconStep},
    };
    for (const TPartialCase& c : cases) {
        SCOPED_TRACE(c.Name);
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
            if (missing && name == "Plinvar.ico")
                continue; // a missing icon leaves no trace
            for (const std::string& line : Step(text, name, Source, Target))
                expected.push_back(line);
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
    EXPECT_TRUE(installation.Run("  " + Source, "\t" + Target));
    ASSERT_GE(installation.Log().size(), 5u);
    EXPECT_EQ(installation.Log()[3], Utf8ToAnsi("Исходный файл: ") + Source + "Plinvar.srv");
    EXPECT_EQ(installation.Log()[4], Utf8ToAnsi("Целевой файл: ") + Target + "Plinvar.srv");
    EXPECT_EQ(ReadFile(Target + "Plinvar.cfg"), "source of Plinvar.cfg");
    // A second run starts a new log and clears the fatal flag.
    fs::remove(Source + "Plinvar.srv");
    EXPECT_FALSE(installation.Run(Source, Target));
    EXPECT_TRUE(installation.FatalError());
    Put(Source, {"Plinvar.srv"});
    EXPECT_TRUE(installation.Run(Source, Target));
    EXPECT_FALSE(installation.FatalError());
    EXPECT_EQ(installation.Log().front(), Head.front());
}

struct TRemovalCase {
    const char* Name;
    std::vector<std::string> Files;       // present before the removal
    std::vector<std::string> Directories; // non-empty directories under a companion's name
    bool Result;
    std::vector<std::string> Left; // what is there afterwards
};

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
