// Installation and removal of the driver's companion files (server program, default
// configuration, settings, device description, server icon), with the installation's log.
// No window here: the installation dialog shows the log of an installation that went wrong.
#pragma once

#include <string>
#include <vector>

class TDriver;
class TDriverErrorClass;

// What is wrong with a directory text given to installation or removal.
enum class TDirectoryProblem { None, Empty, Relative, Missing };

// The directory a directory text names, as installation and removal take it: the text trimmed
// of surrounding blanks, with '/' added when it does not end with one. Refused (empty result,
// the reason in `problem`) when the trimmed text is empty, is not an absolute path (nothing is
// taken relative to the process's current directory) or names no existing directory.
std::string CompanionDirectory(const std::string& text, TDirectoryProblem& problem);

// The companion files, named after the driver's internal name.
struct TCompanionFiles {
    explicit TCompanionFiles(TDriver& driver);
    std::string Server;      // <name>.srv
    std::string Config;      // <name>.cfg
    std::string Settings;    // <name>.ini
    std::string Description; // <name>.edd
    std::string Icon;        // <name>.ico
};

// One installation from a source to a target directory. Each directory text is taken as
// CompanionDirectory takes it; a refused one is logged and nothing is installed (a fatal
// error). A file path is the directory followed directly by the file name. Source and target
// are the same file when the file system says so (the same directory, or the same file under
// two names); then nothing is copied, whatever the letter case of the texts. Every copy
// replaces the target as a whole (a new file beside it, renamed over it): a failed copy leaves
// the old target as it was.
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
    // Logs the directory line and the reason a directory text was refused.
    void AddRefused(const std::string& line, const std::string& text, TDirectoryProblem problem);
    void Add(const std::string& line) { FLog.push_back(line); }

    TDriver& FDriver;
    std::string FSource;
    std::string FTarget;
    bool FSameDirectory = false;
    std::vector<std::string> FLog;
    bool FFatalError = false;
};

// The driver's GUID in the braced registry form, e.g. {370C1192-6854-41C0-9F23-871DF1A00AFA}.
std::string DriverGuidText(TDriver& driver);

// Deletes the server program, the default configuration, the server icon and the device
// description of `directory` (a directory text, taken as CompanionDirectory takes it), in that
// order, each only when it exists; the first failed deletion leaves the later files alone. True
// when every existing file of the list was deleted (missing files count as deleted). The
// settings file stays. A refused directory text deletes nothing, is reported (-6) to `reporter`
// when there is one, and gives false.
bool RemoveDriverFiles(TDriver& driver, const std::string& directory,
                       TDriverErrorClass* reporter = nullptr);
