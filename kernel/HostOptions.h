// The kernel host's command line and the commands it reads on its standard input.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Exit codes of vantorelix-kernel.
constexpr int HostExitOk = 0;
constexpr int HostExitFailure = 1;    // tag database unreadable, another kernel of the instance
constexpr int HostExitUsage = 2;      // bad command line
constexpr int HostExitPlugin = 3;     // the plug-in cannot be loaded or lacks an export
constexpr int HostExitInitFailed = 4; // DLMInitDeviceDrv answered non-zero

struct THostOptions {
    std::string Directory; // the kernel directory, as given
    std::string TagsFile;  // empty: Directory/tags.db
    uint32_t Seconds = 0;  // 0: until SIGINT or SIGTERM
    bool Json = false;
    bool Gui = false; // a window over the tags and the plug-in's windows, besides the output
    bool Help = false;
};

// The arguments after the program name. False with a message for a bad command line; --help
// gives true with Help set whatever else is there.
bool ParseHostArguments(const std::vector<std::string>& args, THostOptions& options,
                        std::string& error);

// The text --help prints.
std::string HostUsage();

// One line of standard input, words separated by blanks: "set NAME VALUE" or "get NAME".
struct THostCommand {
    enum TKind { Set, Get };
    TKind Kind = Set;
    std::string Name; // as typed (UTF-8)
    float Value = 0;  // set only
};

enum class TCommandParse { Command, Blank, Malformed };

// Blank: nothing but blanks on the line. Malformed: error says why.
TCommandParse ParseHostCommand(const std::string& line, THostCommand& command, std::string& error);

// The prefixes of a driver's prefix list ("A::B:"): split on ':', empty parts left out, each
// trimmed and upper case.
std::vector<std::string> SplitPrefixList(const std::string& prefixList);
