// Installation and removal of the driver's companion files (server program, default
// configuration, settings, device description, server icon), with the installation's log.
// No window here: the installation dialog shows the log of an installation that went wrong.
#pragma once

#include <string>
#include <vector>

class TDriver;

// The companion files, named after the driver's internal name.
struct TCompanionFiles {
    explicit TCompanionFiles(TDriver& driver);
    std::string Server;      // <name>.srv
    std::string Config;      // <name>.cfg
    std::string Settings;    // <name>.ini
    std::string Description; // <name>.edd
    std::string Icon;        // <name>.ico
};

// One installation from a source to a target directory. Both directory texts end with a path
// separator; a file path is the directory text followed directly by the file name, trimmed of
// surrounding blanks. Two paths are the same file when they are equal without regard to
// letter case; then nothing is copied. Every copy overwrites an existing target.
class TInstallation {
public:
    explicit TInstallation(TDriver& driver) : FDriver(driver) {}

    // Runs the whole procedure and keeps its log; true when the server program was installed
    // and no other copy failed (missing optional files are only warnings). The log starts anew.
    bool Run(const std::string& sourceDirectory, const std::string& targetDirectory);

    // The log lines, in the system's code page.
    const std::vector<std::string>& Log() const { return FLog; }
    // Set when the server program could not be installed (missing at the source or its copy
    // failed); then the driver cannot work.
    bool FatalError() const { return FFatalError; }
    const std::string& SourceDirectory() const { return FSource; }
    const std::string& TargetDirectory() const { return FTarget; }

private:
    enum class TStep { Server, Config, Optional, Icon };
    // One companion file; the result's part of it: false only when a copy failed or the
    // server program is missing.
    bool InstallFile(const std::string& name, TStep step, const std::string& stepText,
                     const std::string& warning);
    void Add(const std::string& line) { FLog.push_back(line); }

    TDriver& FDriver;
    std::string FSource;
    std::string FTarget;
    std::vector<std::string> FLog;
    bool FFatalError = false;
};

// The driver's GUID in the braced registry form, e.g. {370C1192-6854-41C0-9F23-871DF1A00AFA}.
std::string DriverGuidText(TDriver& driver);

// Deletes the server program, the default configuration, the server icon and the device
// description of `directory` (a directory text ending with a path separator), in that order,
// each only when it exists; the first failed deletion leaves the later files alone. True when
// every existing file of the list was deleted (missing files count as deleted). The settings
// file stays.
bool RemoveDriverFiles(TDriver& driver, const std::string& directory);
