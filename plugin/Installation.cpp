// The installation procedure and the removal of the companion files. Paths are the system's
// texts used as file names byte for byte, as the rest of the plug-in uses them.
#include "plugin/Installation.h"

#include "core/driver/Driver.h"
#include "core/driver/DriverInfo.h"
#include "platform/AnsiText.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The installation's log texts, in the code page.
struct TInstallTexts {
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
};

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
    };
    return texts;
}

// Something other than a directory is there (a file, or a link to one).
bool FileExists(const std::string& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    return !error && fs::exists(status) && !fs::is_directory(status);
}

// Anything is there under that name, even a dangling link or a directory.
bool EntryExists(const std::string& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

bool CopyOver(const std::string& from, const std::string& to) {
    std::error_code error;
    return fs::copy_file(from, to, fs::copy_options::overwrite_existing, error) && !error;
}

// Deletes a file; a directory of that name is not a file and is never deleted.
bool DeleteFile(const std::string& path) {
    std::error_code error;
    if (fs::is_directory(fs::symlink_status(path, error)))
        return false;
    return fs::remove(path, error) && !error;
}

bool SamePath(const std::string& a, const std::string& b) {
    return platform::AnsiUpperCase(a) == platform::AnsiUpperCase(b);
}

} // namespace

TCompanionFiles::TCompanionFiles(TDriver& driver) {
    const std::string name = driver.GetDriverName();
    Server = driver.GetServerFileName();
    Config = driver.GetConfigFileName();
    Settings = name + ".ini";
    Description = name + ".edd";
    Icon = name + ".ico";
}

std::string DriverGuidText(TDriver& driver) {
    TDriverInfoRecord info;
    driver.GetDriverInfo(info);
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
    FSource = sourceDirectory;
    FTarget = targetDirectory;
    FLog.clear();
    FFatalError = false;

    TDriverInfoRecord info;
    FDriver.GetDriverInfo(info);
    Add("GUID=" + DriverGuidText(FDriver));
    Add("Name=" + info.Name.Get());

    const TCompanionFiles files(FDriver);
    bool result = InstallFile(files.Server, TStep::Server, texts.ServerStep, texts.NotFound);
    result &= InstallFile(files.Config, TStep::Config, texts.ConfigStep, texts.ConfigMissing);
    result &= InstallFile(files.Settings, TStep::Optional, texts.ConfigStep, texts.ConfigMissing);
    result &= InstallFile(files.Description, TStep::Optional, texts.DescriptionStep,
                          texts.DescriptionMissing);
    result &= InstallFile(files.Icon, TStep::Icon, texts.IconStep, std::string());
    return result;
}

bool TInstallation::InstallFile(const std::string& name, TStep step, const std::string& stepText,
                                const std::string& warning) {
    const TInstallTexts& texts = Texts();
    const std::string source = platform::Trim(FSource + name);
    const std::string target = platform::Trim(FTarget + name);
    const bool same = SamePath(source, target);
    const bool present = FileExists(source);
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
    if (same || CopyOver(source, target)) {
        Add(texts.Copied);
        return true;
    }
    Add(texts.CopyFailed);
    if (step == TStep::Server)
        FFatalError = true;
    return false;
}

bool RemoveDriverFiles(TDriver& driver, const std::string& directory) {
    const TCompanionFiles files(driver);
    for (const std::string* name :
         {&files.Server, &files.Config, &files.Icon, &files.Description}) {
        const std::string path = directory + *name;
        if (EntryExists(path) && !DeleteFile(path))
            return false;
    }
    return true;
}
