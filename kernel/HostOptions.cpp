// The kernel host's command line, its input commands and the routing prefixes it compares.
#include "kernel/HostOptions.h"

#include "platform/AnsiText.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace {

// A whole decimal number of seconds, 0 to one year.
bool ParseSeconds(const std::string& text, uint32_t& seconds) {
    // At most nine digits keeps value below 10^9, so the uint32_t sum cannot overflow before the
    // range check.
    if (text.empty() || text.size() > 9)
        return false;
    uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + uint32_t(c - '0');
    }
    // One year here is 366*24*3600 = 31622400 seconds, so "31622401" fails. On any failure seconds
    // is left unchanged.
    if (value > 366u * 24 * 3600)
        return false;
    seconds = value;
    return true;
}

} // namespace

bool ParseHostArguments(const std::vector<std::string>& args, THostOptions& options,
                        std::string& error) {
    // Everything is reset first, so nothing from an earlier parse survives.
    options = THostOptions{};
    // A help flag anywhere wins before any other check: "--bogus -h" returns true with Help set
    // and no --dir needed.
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            options.Help = true;
            return true;
        }
    }
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == "--json") {
            options.Json = true;
        } else if (arg == "--gui") {
            options.Gui = true;
        } else if (arg == "--dir" || arg == "--tags" || arg == "--seconds") {
            if (!hasValue) {
                error = arg + " needs a value";
                return false;
            }
            // The ++i consumes the value so the loop does not read it as an argument. Any text is
            // taken, so "--dir --json" sets Directory to "--json". A repeated option overwrites
            // the earlier one.
            const std::string& value = args[++i];
            if (arg == "--dir") {
                options.Directory = value;
            } else if (arg == "--tags") {
                options.TagsFile = value;
            } else if (!ParseSeconds(value, options.Seconds)) {
                error = "--seconds needs a whole number of seconds, not '" + value + "'";
                return false;
            }
        } else {
            error = "unknown argument '" + arg + "'";
            return false;
        }
    }
    // This is checked only after the loop, so --dir may appear anywhere.
    if (options.Directory.empty()) {
        error = "--dir is required";
        return false;
    }
    return true;
}

std::string HostUsage() {
    return "usage: vantorelix-kernel --dir DIR [--tags FILE] [--seconds N] [--json] [--gui]\n"
           "  Plays the Vantorelix kernel for the driver in DIR: loads DIR/Plinvar.dlm, publishes\n"
           "  the tags of FILE (default DIR/tags.db), initialises and runs the driver, takes the\n"
           "  data blocks it sends and prints the tag values, then stops and releases it.\n"
           "  --seconds N  run N seconds; 0 (the default) runs until SIGINT or SIGTERM\n"
           "  --json       one JSON object per line on stdout: tag values and export results\n"
           "  --gui        also a window: the tags live, writing a tag, the plug-in's setup,\n"
           "               information, log, about, install and remove\n"
           "  Standard input, one command a line: set NAME VALUE\n"
           "  Exit codes: 0 done, 1 tag database or instance problem, 2 bad usage,\n"
           "  3 plug-in not loadable or lacking an export, 4 DLMInitDeviceDrv failed.\n";
}

TCommandParse ParseHostCommand(const std::string& line, THostCommand& command, std::string& error) {
    std::istringstream words(line);
    std::vector<std::string> parts;
    // Words are split on whitespace, so extra spaces between or around words are ignored.
    for (std::string word; words >> word;)
        parts.push_back(word);
    if (parts.empty())
        return TCommandParse::Blank;
    if (parts[0] == "get") {
        if (parts.size() != 2) {
            error = "get needs a tag name: get NAME";
            return TCommandParse::Malformed;
        }
        command.Kind = THostCommand::Get;
        command.Name = parts[1];
        // Value is zeroed so a Get never carries a value from an earlier Set. On Blank or
        // Malformed, command is left untouched.
        command.Value = 0;
        return TCommandParse::Command;
    }
    if (parts[0] != "set") {
        error = "unknown command '" + parts[0] + "' (only: set NAME VALUE, get NAME)";
        return TCommandParse::Malformed;
    }
    if (parts.size() != 3) {
        error = "set needs a tag name and a value: set NAME VALUE";
        return TCommandParse::Malformed;
    }
    const char* text = parts[2].c_str();
    char* end = nullptr;
    // errno is cleared so that an ERANGE seen below comes from this strtod call.
    errno = 0;
    const double value = std::strtod(text, &end);
    // end == text means no number was read, and *end != '\0' refuses trailing text such as "1.5x".
    // isfinite refuses "inf" and "nan", which strtod accepts. The bound is the largest float, so
    // the float conversion below stays finite.
    if (end == text || *end != '\0' || !std::isfinite(value) || errno == ERANGE ||
        std::fabs(value) > 3.4028234663852886e38) {
        error = "'" + parts[2] + "' is not a finite number";
        return TCommandParse::Malformed;
    }
    command.Kind = THostCommand::Set;
    command.Name = parts[1];
    // Narrowing to float rounds, so "0.1" is stored as the nearest float.
    command.Value = float(value);
    return TCommandParse::Command;
}

std::vector<std::string> SplitPrefixList(const std::string& prefixList) {
    std::vector<std::string> prefixes;
    size_t start = 0;
    // Using <= lets the piece after a trailing colon be visited. Pieces that trim to empty are
    // dropped, so "a: b::" gives "A" and "B".
    while (start <= prefixList.size()) {
        size_t end = prefixList.find(':', start);
        if (end == std::string::npos)
            end = prefixList.size();
        const std::string prefix =
            platform::AnsiUpperCase(platform::Trim(prefixList.substr(start, end - start)));
        if (!prefix.empty())
            prefixes.push_back(prefix);
        // Moving start past the last piece's end makes it prefixList.size() + 1, which ends the
        // loop.
        start = end + 1;
    }
    return prefixes;
}
