// The kernel stand-in's variable database: a text file with one tag per line, read into the
// kernel's 761-byte variable descriptions.
#pragma once

#include "core/intercom/VariableInfo.h"

#include <string>
#include <vector>

// One line per tag, fields separated by '|', blanks around fields ignored, '#' starts a comment
// line:
//   name | id | routing | type | bound1 | bound2 | deadband | scale | inverse | value
// name: at most 40 characters; routing: at most 254; type: the kernel type code (0..255);
// bound1, bound2, deadband, scale, value: finite decimal numbers within the range of a float32
// (nan, inf and 1e39 are refused); inverse: 0 or 1. The last six fields may be left off (0, 100,
// 0, 0, 0, 0). Ids and names are unique (names compared without regard to letter case). The
// file is in the kernel's code page (Windows-1251).
struct TTagDatabase {
    std::vector<TVariableInfo> Tags;
    // What loads but is suspicious, one text per finding naming its line: two tags whose routing
    // strings give one routing address (prefix, device, address, string address); a driver binds
    // only the first of them.
    std::vector<std::string> Warnings;

    // Messages and warnings are UTF-8 (tag names converted from the code page).
    // False with a message naming the line when the file cannot be read or a line is wrong;
    // the tags of the lines before stay in Tags.
    bool LoadFromFile(const std::string& fileName, std::string& error);
    bool LoadFromText(const std::string& text, std::string& error);
};

// The routing prefix of a tag: the text of its routing string before the first ':', trimmed and
// upper case; empty when there is no colon. The kernel's routing domains are these prefixes.
std::string RoutingPrefixOf(const std::string& routing);
