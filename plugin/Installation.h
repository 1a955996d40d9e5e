// Installation and removal of the driver's companion files (server program, default
// configuration, settings, device description, server icon), with the installation's log.
#pragma once

#include <string>
#include <vector>

class TDriver;

// One installation from a source to a target directory. Both directory texts end with a path
// separator; a file path is the directory text followed directly by the file name.
class TInstallation {
public:
    explicit TInstallation(TDriver& driver) : FDriver(driver) {}

    // Runs the whole procedure; true when every copy succeeded (warnings allowed).
    bool Run(const std::string& sourceDirectory, const std::string& targetDirectory);

    // The log lines, in the system's code page.
    const std::vector<std::string>& Log() const { return FLog; }
    // Set when the server program could not be installed.
    bool FatalError() const { return FFatalError; }

private:
    TDriver& FDriver;
    std::vector<std::string> FLog;
    bool FFatalError = false;
};

// Deletes the companion files of `directory` in their order, stopping at the first failed
// deletion; true when every existing file of the list was deleted.
bool RemoveDriverFiles(TDriver& driver, const std::string& directory);
