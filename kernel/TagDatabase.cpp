/*
 * Reads a tag list, one tag per line with fields separated by '|', and appends one TVariableInfo
 * per line to Tags. LoadFromFile reads the whole file and hands its text to LoadFromText. Blank
 * lines and lines starting with '#' are skipped. Each remaining line is checked for name, id,
 * routing, optional type, four numbers, inverse flag and value. A repeated id or case-insensitive
 * name stops the load with an error naming the earlier line. A repeated routing address only adds
 * to Warnings. Tags from lines before a failing line stay in Tags.
 */
#include "kernel/TagDatabase.h"

#include "core/driver/Routing.h"
#include "platform/AnsiText.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <unordered_map>

namespace {

// Splits on every '|' and trims each piece. A trailing '|' gives an empty last field, so "A|1|"
// yields "A", "1" and "".
std::vector<std::string> SplitFields(const std::string& line) {
    std::vector<std::string> fields;
    std::string::size_type start = 0;
    while (true) {
        const auto end = line.find('|', start);
        fields.push_back(platform::Trim(line.substr(start, end - start)));
        if (end == std::string::npos) {
            return fields;
        }
        start = end + 1;
    }
}

// Succeeds only when from_chars consumes the whole text. "12x" and empty text fail, and so does a
// leading '+', which from_chars does not accept.
template <typename T> bool ParseNumber(const std::string& text, T& value) {
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    return !text.empty() && result.ec == std::errc() && result.ptr == end;
}

// A number a float32 field can hold: finite, and not beyond the float range (which would turn
// into an infinity when stored).
bool FitsFloat(double value) {
    // "inf" and "nan" parse as doubles but are rejected here. So is 1e39, which is beyond the
    // float maximum of about 3.4e38.
    return std::isfinite(value) && std::fabs(value) <= double(std::numeric_limits<float>::max());
}

// The routing address a driver binds a tag by; empty when its routing string does not parse.
std::string RoutingAddressKey(const std::string& routing) {
    // The key is rebuilt from the parsed parts as prefix:device:address:segment. Two routing
    // strings that differ in spelling but parse to the same parts therefore collide.
    std::string prefix;
    std::string segment;
    int32_t device = -1;
    int32_t address = -1;
    if (!ParseRouting(routing, prefix, device, segment, address))
        return {};
    return prefix + ":" + std::to_string(device) + ":" + std::to_string(address) + ":" + segment;
}

// The first line and the UTF-8 name that claimed an id, name or address, quoted in later messages.
struct TSeen {
    int Line;
    std::string Name;
};

} // namespace

bool TTagDatabase::LoadFromFile(const std::string& fileName, std::string& error) {
    std::ifstream file(fileName, std::ios::binary);
    if (!file) {
        error = "cannot read " + fileName;
        return false;
    }
    std::stringstream text;
    text << file.rdbuf();
    return LoadFromText(text.str(), error);
}

bool TTagDatabase::LoadFromText(const std::string& text, std::string& error) {
    std::istringstream lines(text);
    std::string line;
    int lineNumber = 0;
    std::unordered_map<int32_t, TSeen> ids;
    std::unordered_map<std::string, TSeen> names; // upper case
    std::unordered_map<std::string, TSeen> addresses;
    // lineNumber counts every line, including blank and '#' lines, so messages match the file's
    // own line numbers.
    while (std::getline(lines, line)) {
        ++lineNumber;
        line = platform::Trim(line);
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const auto fields = SplitFields(line);
        const auto fail = [&](const std::string& what) {
            error = "line " + std::to_string(lineNumber) + ": " + what;
            return false;
        };
        // Fields after the third are optional. Any that are absent keep the defaults set below.
        if (fields.size() < 3 || fields.size() > 10) {
            return fail("expected 3 to 10 fields separated by '|'");
        }
        TVariableInfo info;
        std::memset(&info, 0, sizeof(info));
        int32_t id = 0;
        // The limit counts bytes of the raw text, before any conversion to UTF-8.
        if (fields[0].empty() || fields[0].size() > 40) {
            return fail("the name must have 1 to 40 characters");
        }
        if (!ParseNumber(fields[1], id)) {
            return fail("the id is not an integer");
        }
        if (fields[2].size() > 254) {
            return fail("the routing string is longer than 254 characters");
        }
        int type = 0;
        // These are the defaults for absent fields: Bound1 0, Bound2 100, DeadBand 0, Scale 0 and
        // value 0. The loop fills numbers[0..3] from fields[4..7].
        double numbers[5] = {0, 100, 0, 0, 0};
        int inverse = 0;
        if (fields.size() > 3 && (!ParseNumber(fields[3], type) || type < 0 || type > 255)) {
            return fail("the type code is not a number 0..255");
        }
        // Messages number fields from 1, so fields[4 + i] is reported as field 5 + i; for example,
        // a bad fields[6] is reported as "field 7".
        for (size_t i = 0; i < 4; ++i) {
            if (fields.size() > 4 + i && !ParseNumber(fields[4 + i], numbers[i])) {
                return fail("field " + std::to_string(5 + i) + " is not a number");
            }
            if (!FitsFloat(numbers[i])) {
                return fail("field " + std::to_string(5 + i) +
                            " is not a finite number within the float range");
            }
        }
        if (fields.size() > 8 && (!ParseNumber(fields[8], inverse) || inverse < 0 || inverse > 1)) {
            return fail("inverse must be 0 or 1");
        }
        if (fields.size() > 9 && !ParseNumber(fields[9], numbers[4])) {
            return fail("the value is not a number");
        }
        if (!FitsFloat(numbers[4])) {
            return fail("the value is not a finite number within the float range");
        }
        // The id is checked before the name. A line that repeats both is reported for its id.
        if (const auto it = ids.find(id); it != ids.end()) {
            return fail("the id " + std::to_string(id) + " is already the id of " +
                        it->second.Name + " (line " + std::to_string(it->second.Line) + ")");
        }
        // Names are compared upper-cased, so "Pump" and "PUMP" on different lines collide.
        const std::string upperName = platform::AnsiUpperCase(fields[0]);
        if (const auto it = names.find(upperName); it != names.end()) {
            return fail("the name " + platform::AnsiToUtf8(fields[0]) +
                        " is already used on line " + std::to_string(it->second.Line));
        }
        const std::string shownName = platform::AnsiToUtf8(fields[0]);
        // The id and name are recorded only after both checks have passed.
        ids.emplace(id, TSeen{lineNumber, shownName});
        names.emplace(upperName, TSeen{lineNumber, shownName});
        // Unparsable routings are skipped here. emplace keeps the first holder, so every later
        // line with the same address warns against that first line, and loading continues.
        if (const std::string key = RoutingAddressKey(fields[2]); !key.empty()) {
            const auto [it, added] = addresses.emplace(key, TSeen{lineNumber, shownName});
            if (!added) {
                Warnings.push_back("line " + std::to_string(lineNumber) + ": " + shownName +
                                   " has the routing address of " + it->second.Name + " (line " +
                                   std::to_string(it->second.Line) + "); a driver binds only " +
                                   it->second.Name);
            }
        }
        info.Id.Set(id);
        info.TagName.Set(fields[0]);
        info.Routing.Set(fields[2]);
        info.TypeCode = uint8_t(type);
        info.Bound1.Set(float(numbers[0]));
        info.Bound2.Set(float(numbers[1]));
        info.DeadBand.Set(float(numbers[2]));
        info.Scale.Set(float(numbers[3]));
        info.Inverse.Set(inverse);
        info.Value.Set(float(numbers[4]));
        Tags.push_back(info);
    }
    return true;
}

// Returns the text before the first colon, trimmed and upper-cased, so " opc :1" gives "OPC".
// Without a colon it returns empty.
std::string RoutingPrefixOf(const std::string& routing) {
    const size_t colon = routing.find(':');
    if (colon == std::string::npos) {
        return {};
    }
    return platform::AnsiUpperCase(platform::Trim(routing.substr(0, colon)));
}
