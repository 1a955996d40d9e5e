// Options, target, exchange and reply lines shared by plinvar get and plinvar set.
#include "cli/SnmpTool.h"

#include "snmp/ErrorStatus.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Compares with ASCII case folding of a to z only; lengths must be equal. For example, "AUTHPRIV"
// matches "authPriv", but "authPriv " does not.
bool Match(std::string_view text, std::string_view name) {
    if (text.size() != name.size()) {
        return false;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        char a = text[i] >= 'a' && text[i] <= 'z' ? char(text[i] - 32) : text[i];
        char b = name[i] >= 'a' && name[i] <= 'z' ? char(name[i] - 32) : name[i];
        if (a != b) {
            return false;
        }
    }
    return true;
}

// Protocol names compare without case and without dashes, so snmpget's "SHA-256" and
// "AES-256-C" are understood as well.
std::string WithoutDashes(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c != '-') {
            out.push_back(c);
        }
    }
    return out;
}

struct TAuthName {
    const char* Name;
    snmp::TAuthProtocol Protocol;
};
// "SHA" and "SHA1" name the same protocol. The look-up keeps the last matching row, and no two
// rows share a name, so at most one matches.
constexpr TAuthName AuthNames[] = {
    {"MD5", snmp::TAuthProtocol::Md5},       {"SHA", snmp::TAuthProtocol::Sha1},
    {"SHA1", snmp::TAuthProtocol::Sha1},     {"SHA224", snmp::TAuthProtocol::Sha224},
    {"SHA256", snmp::TAuthProtocol::Sha256}, {"SHA384", snmp::TAuthProtocol::Sha384},
    {"SHA512", snmp::TAuthProtocol::Sha512},
};

struct TPrivName {
    const char* Name;
    snmp::TPrivProtocol Protocol;
};
// After the dashes are dropped, "AES-256-C" reads as "AES256C". A bare "AES" means AES-128, like
// "AES128".
constexpr TPrivName PrivNames[] = {
    {"DES", snmp::TPrivProtocol::Des},         {"3DES", snmp::TPrivProtocol::TripleDes},
    {"AES", snmp::TPrivProtocol::Aes128},      {"AES128", snmp::TPrivProtocol::Aes128},
    {"AES192", snmp::TPrivProtocol::Aes192},   {"AES256", snmp::TPrivProtocol::Aes256},
    {"AES192C", snmp::TPrivProtocol::Aes192C}, {"AES256C", snmp::TPrivProtocol::Aes256C},
};

// TimeTicks count hundredths of a second: 8640000 a day, 360000 an hour, 6000 a minute. For
// example, 9000050 gives 1 day, 25 % 24 = 1 hour, 1500 % 60 = 0 minutes, 90000 % 60 = 0 seconds
// and 50 hundredths, so "(9000050) 1 day, 1:00:00.50". Text that strtoull cannot read counts as 0.
std::string FormatTimeTicks(const std::string& value) {
    unsigned long long ticks = std::strtoull(value.c_str(), nullptr, 10);
    unsigned long long days = ticks / 8640000;
    unsigned long long hours = ticks / 360000 % 24;
    unsigned long long minutes = ticks / 6000 % 60;
    unsigned long long seconds = ticks / 100 % 60;
    unsigned long long hundredths = ticks % 100;
    char text[96];
    if (days > 0) {
        std::snprintf(text, sizeof(text), "(%s) %llu day%s, %llu:%02llu:%02llu.%02llu",
                      value.c_str(), days, days == 1 ? "" : "s", hours, minutes, seconds,
                      hundredths);
    } else {
        std::snprintf(text, sizeof(text), "(%s) %llu:%02llu:%02llu.%02llu", value.c_str(), hours,
                      minutes, seconds, hundredths);
    }
    return text;
}

// Each byte takes three characters plus the nul in digits. The trailing space is then popped, so
// "\x01\xAB" gives "01 AB", and an empty value gives "".
std::string Hex(const std::string& bytes) {
    std::string text;
    char digits[4];
    for (unsigned char c : bytes) {
        std::snprintf(digits, sizeof(digits), "%02X ", c);
        text += digits;
    }
    if (!text.empty()) {
        text.pop_back();
    }
    return text;
}

} // namespace

std::string FormatVariable(const snmp::TVarBind& vb) {
    using namespace snmp;
    std::string line = vb.Oid + " = ";
    switch (vb.Type) {
    // These exception types carry no value, so only the type name follows the "=".
    case TagNoSuchObject:
    case TagNoSuchInstance:
    case TagEndOfMibView:
        return line + std::string(TypeName(vb.Type));
    case TagNull:
        return line + "NULL";
    case TagOctetString: {
        bool printable = true;
        for (unsigned char c : vb.Value) {
            // Any byte below 32 other than tab, CR or LF switches the whole value to hex. Bytes of
            // 127 and above still count as printable, and an empty value prints STRING: "".
            if (c < 32 && c != '\t' && c != '\r' && c != '\n') {
                printable = false;
            }
        }
        return line + (printable ? "STRING: \"" + vb.Value + "\"" : "Hex-STRING: " + Hex(vb.Value));
    }
    case TagOpaque:
        return line + "Opaque: " + Hex(vb.Value);
    case TagTimeTicks:
        return line + "Timeticks: " + FormatTimeTicks(vb.Value);
    default:
        // Other types print the value text as the client decoded it, after the type's name.
        return line + std::string(TypeName(vb.Type)) + ": " + vb.Value;
    }
}

int ParseSnmpToolArguments(const char* tool, int argc, char** argv, bool acceptsSetCommunity,
                           snmp::TSnmpClient& client, TSnmpToolArguments& arguments) {
    using namespace snmp;
    // The defaults are set before the loop: version 2c, community "public", 1 s time-out and no
    // retries. Every option overrides them, and a repeated option ends at its last value.
    TSnmpMessage& q = client.Query;
    q.Version = SnmpVersion2c;
    q.Community = "public";
    double timeoutSeconds = 1.0;
    // Retries and positional are references into arguments, so the loop fills the caller's
    // structure directly.
    long& retries = arguments.Retries;
    std::vector<std::string>& positional = arguments.Positional;

    auto fail = [tool](const std::string& message) {
        std::fprintf(stderr, "plinvar %s: %s (see plinvar %s --help)\n", tool, message.c_str(),
                     tool);
        return 2;
    };
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        // Help stops the scan at once. Options read before it have already been applied, and later
        // words are never looked at.
        if (arg == "--help" || arg == "-h") {
            arguments.Help = true;
            return -1;
        }
        // A plain word, a lone "-" or a dash before a digit is positional. This lets a SET VALUE
        // such as "-5" through, while "-v" starts an option.
        if (arg.size() < 2 || arg[0] != '-' || (arg[1] >= '0' && arg[1] <= '9')) {
            positional.push_back(arg);
            continue;
        }
        // After "--" every word is positional, even one such as "-c".
        if (arg == "--") {
            for (++i; i < argc; ++i) {
                positional.push_back(argv[i]);
            }
            break;
        }
        // Only the second character selects the option. The value is either the rest of the word
        // ("-v2c" gives "2c") or the next word, which is then consumed even if it begins with '-'.
        char option = arg[1];
        std::string value;
        if (arg.size() > 2) {
            value = arg.substr(2); // -v2c, -cpublic
        } else if (i + 1 < argc) {
            value = argv[++i];
        } else {
            return fail("option " + arg + " needs a value");
        }
        switch (option) {
        case 'v':
            // "1" and "3" must match exactly; "2c" also matches "2C".
            if (value == "1") {
                q.Version = SnmpVersion1;
            } else if (Match(value, "2c")) {
                q.Version = SnmpVersion2c;
            } else if (value == "3") {
                q.Version = SnmpVersion3;
            } else {
                return fail("unknown version '" + value + "'");
            }
            break;
        case 'c':
            q.Community = value;
            break;
        case 'C':
            // For a tool that does not take -C, it fails exactly like any unknown option.
            if (!acceptsSetCommunity) {
                return fail("unknown option " + arg);
            }
            arguments.SetCommunity = value;
            arguments.HasSetCommunity = true;
            break;
        case 'u':
            q.UserName = value;
            break;
        case 'l':
            if (Match(value, "noAuthNoPriv")) {
                q.SecurityLevel = TSecurityLevel::NoAuthNoPriv;
            } else if (Match(value, "authNoPriv")) {
                q.SecurityLevel = TSecurityLevel::AuthNoPriv;
            } else if (Match(value, "authPriv")) {
                q.SecurityLevel = TSecurityLevel::AuthPriv;
            } else {
                return fail("unknown security level '" + value + "'");
            }
            break;
        case 'a': {
            const TAuthName* found = nullptr;
            for (const TAuthName& name : AuthNames) {
                // WithoutDashes runs before Match, so "sha-256" finds the "SHA256" row without
                // regard to case.
                if (Match(WithoutDashes(value), name.Name)) {
                    found = &name;
                }
            }
            if (found == nullptr) {
                return fail("unknown authentication protocol '" + value + "'");
            }
            q.AuthProtocol = found->Protocol;
            break;
        }
        case 'A':
            q.AuthPassword = value;
            break;
        case 'x': {
            const TPrivName* found = nullptr;
            for (const TPrivName& name : PrivNames) {
                if (Match(WithoutDashes(value), name.Name)) {
                    found = &name;
                }
            }
            if (found == nullptr) {
                return fail("unknown privacy protocol '" + value + "'");
            }
            q.PrivProtocol = found->Protocol;
            break;
        }
        case 'X':
            q.PrivPassword = value;
            break;
        case 't': {
            char* end = nullptr;
            timeoutSeconds = std::strtod(value.c_str(), &end);
            // The whole word must read as a number above 0 and up to 3600 seconds; the !(x > 0)
            // form also rejects a NaN. Fractions are allowed, for example "0.25".
            if (end == value.c_str() || *end != '\0' || !(timeoutSeconds > 0) ||
                timeoutSeconds > 3600) {
                return fail("bad time-out '" + value + "'");
            }
            break;
        }
        case 'r': {
            char* end = nullptr;
            retries = std::strtol(value.c_str(), &end, 10);
            // Between 0 and 100 resends; these are resends after a time-out, not extra sends in
            // general.
            if (end == value.c_str() || *end != '\0' || retries < 0 || retries > 100) {
                return fail("bad retry count '" + value + "'");
            }
            break;
        }
        default:
            return fail("unknown option " + arg);
        }
    }
    // Seconds are turned into milliseconds, rounded to nearest. For example, 1.5 gives 1500, while
    // 0.0004 gives 0.9, which truncates to 0 and is raised to 1 ms so the time-out never becomes
    // zero.
    client.Timeout = uint32_t(timeoutSeconds * 1000 + 0.5);
    if (client.Timeout == 0) {
        client.Timeout = 1;
    }
    return -1;
}

void SetToolTarget(const std::string& target, snmp::TSnmpClient& client) {
    std::string host = target;
    std::string port = "161";
    // "udp:" is stripped only at the start; rfind with position 0 tests the prefix.
    if (host.rfind("udp:", 0) == 0) {
        host.erase(0, 4);
    }
    size_t colon = host.rfind(':');
    if (colon != std::string::npos) {
        port = host.substr(colon + 1);
        host.erase(colon);
    }
    client.TargetHost = host;
    client.TargetPort = port;
}

int RunToolExchange(const char* tool, snmp::TSnmpClient& client, long retries) {
    using namespace snmp;
    bool ok = client.SendRequest();
    // Only a time-out is retried, so at most retries + 1 sends are made. Any other error is
    // reported after the first send.
    for (long attempt = 0; !ok && client.ErrorCode() == ErrorTimedOut && attempt < retries;
         ++attempt) {
        ok = client.SendRequest();
    }
    if (!ok) {
        std::fprintf(stderr, "plinvar %s: %s:%s: %s (code %d)\n", tool, client.TargetHost.c_str(),
                     client.TargetPort.c_str(), client.ErrorText().c_str(),
                     int(client.ErrorCode()));
        return 1;
    }
    const TPdu& reply = client.Reply.Pdu;
    const TPdu& query = client.Query.Pdu;
    if (reply.ErrorStatus != 0) {
        std::string failed;
        // ErrorIndex is 1-based into the query's variables: index 2 names VarBinds[1]. An index of
        // 0 or past the end names no object.
        if (reply.ErrorIndex > 0 && size_t(reply.ErrorIndex) <= query.VarBinds.size()) {
            failed = query.VarBinds[size_t(reply.ErrorIndex) - 1].Oid;
        }
        const std::string_view name = ErrorStatusName(reply.ErrorStatus);
        // A status without a name prints as "unknown", with its number and index still shown.
        std::fprintf(stderr, "plinvar %s: error in reply: %s (%d), index %d%s%s\n", tool,
                     name.empty() ? "unknown" : std::string(name).c_str(), int(reply.ErrorStatus),
                     int(reply.ErrorIndex), failed.empty() ? "" : ", failed object ",
                     failed.c_str());
        return 1;
    }
    // A reply with error-status 0 has each of its variables printed on stdout, in reply order.
    for (const TVarBind& vb : reply.VarBinds) {
        std::printf("%s\n", FormatVariable(vb).c_str());
    }
    return 0;
}
