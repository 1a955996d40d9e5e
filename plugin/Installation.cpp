// The installation procedure and the removal of the companion files. Paths are the system's
// texts used as file names byte for byte, as the rest of the plug-in uses them.
#include "plugin/Installation.h"

#include "core/driver/Driver.h"
#include "core/driver/DriverInfo.h"
#include "core/errors/DriverError.h"
#include "platform/AnsiText.h"
#include "platform/FileReplace.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The installation's log texts, in the code page.
struct TInstallTexts {
    // Field order must match the initialiser list in Texts(): each text lands in the field at its
    // position, so reordering either list swaps log lines without any error.
    std::string ServerStep;
    std::string ConfigStep;
    std::string DescriptionStep;
    std::string IconStep;
    std::string SourceLine;
    std::string TargetLine;
    std::string Copied;
    std::string CopyFailed;
    std::string NotFound;
    std::string ConfigMissing;
    std::string DescriptionMissing;
    std::string SourceDirectoryLine;
    std::string TargetDirectoryLine;
    std::string DirectoryEmpty;
    std::string DirectoryRelative;
    std::string DirectoryMissing;
};

// Built once, on the first call, and converted to the code page then; every later call returns the
// same object, so references kept by callers stay valid.
const TInstallTexts& Texts() {
    using platform::Utf8ToAnsi;
    static const TInstallTexts texts{
        Utf8ToAnsi("Копируем сервер доступа к устройству..."),
        Utf8ToAnsi("Копируется конфигурационный файл по умолчанию..."),
        Utf8ToAnsi("Копируется файл описания устройства..."),
        Utf8ToAnsi("Копируется файл пиктограммы сервера..."),
        Utf8ToAnsi("Исходный файл: "),
        Utf8ToAnsi("Целевой файл: "),
        Utf8ToAnsi("Успешное копирование файла."),
        Utf8ToAnsi("ERROR: Ошибка копирвания файла!"),
        Utf8ToAnsi("ERROR: Файл не найден!"),
        Utf8ToAnsi("WARRNING: Файл конфигурации поумолчанию не определен."),
        Utf8ToAnsi("WARRNING: Файл описания устроства не определен."),
        Utf8ToAnsi("Исходный каталог: "),
        Utf8ToAnsi("Целевой каталог: "),
        Utf8ToAnsi("ERROR: Каталог не указан!"),
        Utf8ToAnsi("ERROR: Путь к каталогу должен быть полным!"),
        Utf8ToAnsi("ERROR: Каталог не найден!"),
    };
    return texts;
}

// Something other than a directory is there (a file, or a link to one).
bool FileExists(const std::string& path) {
    std::error_code error;
    // status follows a link, so a link to a file counts; a dangling link or any error gives false.
    const fs::file_status status = fs::status(path, error);
    return !error && fs::exists(status) && !fs::is_directory(status);
}

// Anything is there under that name, even a dangling link or a directory.
bool EntryExists(const std::string& path) {
    std::error_code error;
    // symlink_status does not follow the link, so a link whose target is gone still counts here
    // and is then removed by RemoveDriverFiles; an error gives a not-found status, hence false.
    return fs::exists(fs::symlink_status(path, error));
}

// The log line of a refused directory text (without its "ERROR: " it is the removal's report).
const std::string& ProblemText(TDirectoryProblem problem) {
    const TInstallTexts& texts = Texts();
    switch (problem) {
    case TDirectoryProblem::Empty:
        return texts.DirectoryEmpty;
    case TDirectoryProblem::Relative:
        return texts.DirectoryRelative;
    // Missing and, through this default, None both map to the missing-directory text; both callers
    // ask only after a directory was refused.
    default:
        return texts.DirectoryMissing;
    }
}

// The same file or directory by the file system's word (device and inode), never by the texts.
bool SameEntry(const std::string& a, const std::string& b) {
    std::error_code error;
    // equivalent reports an error when either path does not exist, so a target not yet copied is
    // never the same entry as its source.
    return fs::equivalent(a, b, error) && !error;
}

// Deletes a file; a directory of that name is not a file and is never deleted.
bool DeleteFile(const std::string& path) {
    std::error_code error;
    // With symlink_status, a link to a directory is not taken for a directory: the link itself is
    // removed and the directory it points to stays.
    if (fs::is_directory(fs::symlink_status(path, error)))
        return false;
    return fs::remove(path, error) && !error;
}

} // namespace

std::string CompanionDirectory(const std::string& text, TDirectoryProblem& problem) {
    // The empty and relative checks come before the file system is asked. " /opt/drv " becomes
    // "/opt/drv/" when that directory exists; "drv" is refused as Relative without being looked
    // up.
    std::string directory = platform::Trim(text);
    if (directory.empty()) {
        problem = TDirectoryProblem::Empty;
        return std::string();
    }
    if (directory.front() != '/') {
        problem = TDirectoryProblem::Relative;
        return std::string();
    }
    std::error_code error;
    if (!fs::is_directory(directory, error) || error) {
        problem = TDirectoryProblem::Missing;
        return std::string();
    }
    if (directory.back() != '/')
        directory += '/';
    problem = TDirectoryProblem::None;
    return directory;
}

TCompanionFiles::TCompanionFiles(TDriver& driver) {
    const std::string name = driver.GetDriverName();
    Server = driver.GetServerFileName();
    Config = driver.GetConfigFileName();
    // Settings, description and icon take the driver's name with fixed extensions; the server and
    // configuration names come from the driver itself.
    Settings = name + ".ini";
    Description = name + ".edd";
    Icon = name + ".ico";
}

std::string DriverGuidText(TDriver& driver) {
    TDriverInfoRecord info;
    driver.GetDriverInfo(info);
    // The first three groups take their bytes in reverse order, the last two in stored order:
    // bytes 00 01 02 … 0F give {03020100-0504-0706-0809-0A0B0C0D0E0F}. The 38 characters and the
    // terminator fit the 40-byte buffer.
    const uint8_t* g = info.Guid;
    char text[40];
    std::snprintf(text, sizeof text,
                  "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g[3],
                  g[2], g[1], g[0], g[5], g[4], g[7], g[6], g[8], g[9], g[10], g[11], g[12], g[13],
                  g[14], g[15]);
    return text;
}

bool TInstallation::Run(const std::string& sourceDirectory, const std::string& targetDirectory) {
    const TInstallTexts& texts = Texts();
    // The raw texts are stored first, so a refused run still shows what it was given through
    // SourceDirectory and TargetDirectory.
    FSource = sourceDirectory;
    FTarget = targetDirectory;
    FLog.clear();
    FFatalError = false;

    TDriverInfoRecord info;
    FDriver.GetDriverInfo(info);
    Add("GUID=" + DriverGuidText(FDriver));
    Add("Name=" + info.Name.Get());

    TDirectoryProblem sourceProblem = TDirectoryProblem::None;
    TDirectoryProblem targetProblem = TDirectoryProblem::None;
    // Both texts are checked before giving up, so a run where both are wrong logs both reasons.
    const std::string source = CompanionDirectory(sourceDirectory, sourceProblem);
    const std::string target = CompanionDirectory(targetDirectory, targetProblem);
    if (sourceProblem != TDirectoryProblem::None)
        AddRefused(texts.SourceDirectoryLine, sourceDirectory, sourceProblem);
    if (targetProblem != TDirectoryProblem::None)
        AddRefused(texts.TargetDirectoryLine, targetDirectory, targetProblem);
    if (source.empty() || target.empty()) {
        FFatalError = true;
        return false;
    }
    FSource = source;
    FTarget = target;
    // Compared once for the whole run: when the two directories are one, every file counts as
    // already in place.
    FSameDirectory = SameEntry(FSource, FTarget);

    const TCompanionFiles files(FDriver);
    // The results are combined with &= rather than &&, so every later file is still tried and
    // logged after an earlier failure, even a missing server.
    bool result = InstallFile(files.Server, TStep::Server, texts.ServerStep, texts.NotFound);
    result &= InstallFile(files.Config, TStep::Config, texts.ConfigStep, texts.ConfigMissing);
    result &= InstallFile(files.Settings, TStep::Optional, texts.ConfigStep, texts.ConfigMissing);
    result &= InstallFile(files.Description, TStep::Optional, texts.DescriptionStep,
                          texts.DescriptionMissing);
    // The icon's warning is empty but never logged, because a missing icon returns before any log
    // line.
    result &= InstallFile(files.Icon, TStep::Icon, texts.IconStep, std::string());
    return result;
}

bool TInstallation::InstallFile(const std::string& name, TStep step, const std::string& stepText,
                                const std::string& warning) {
    const TInstallTexts& texts = Texts();
    const std::string source = FSource + name;
    const std::string target = FTarget + name;
    const bool present = FileExists(source);
    // Only a present source is compared file by file; a run whose two directories are one skips
    // this comparison.
    const bool same = FSameDirectory || (present && SameEntry(source, target));
    // The settings file and the device description belong to the installed directory; the
    // icon is optional and leaves no trace when there is none.
    if ((step == TStep::Optional && same) || (step == TStep::Icon && !present))
        return true;

    Add(stepText);
    Add(texts.SourceLine + source);
    Add(texts.TargetLine + target);
    if (!present) {
        Add(warning);
        if (step == TStep::Server) {
            FFatalError = true;
            return false;
        }
        return true;
    }
    // When source and target are one file, nothing is copied, yet the step is logged as copied.
    if (same || platform::CopyFileReplacing(source, target)) {
        Add(texts.Copied);
        return true;
    }
    Add(texts.CopyFailed);
    if (step == TStep::Server)
        FFatalError = true;
    return false;
}

void TInstallation::AddRefused(const std::string& line, const std::string& text,
                               TDirectoryProblem problem) {
    Add(line + text);
    Add(ProblemText(problem));
}

bool RemoveDriverFiles(TDriver& driver, const std::string& directory, TDriverErrorClass* reporter) {
    TDirectoryProblem problem = TDirectoryProblem::None;
    const std::string checked = CompanionDirectory(directory, problem);
    if (checked.empty()) {
        if (reporter != nullptr) {
            // "ERROR: " is the log's mark; the report has its code.
            const std::string reason = ProblemText(problem).substr(7);
            reporter->ReportText(-6, "DLM::DLMRemoveDriver: " + reason + " " + directory);
        }
        return false;
    }
    const TCompanionFiles files(driver);
    for (const std::string* name :
         {&files.Server, &files.Config, &files.Icon, &files.Description}) {
        const std::string path = checked + *name;
        // An absent entry is skipped and counts as removed; the first deletion that fails returns
        // at once, leaving the later files of the list.
        if (EntryExists(path) && !DeleteFile(path))
            return false;
    }
    return true;
}
