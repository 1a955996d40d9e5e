// plinvar set: one SNMP SET with the driver's own client, as a command of the driver sends it,
// so an agent's write access can be checked before commands go to it.
#include "cli/SnmpTool.h"
#include "snmp/Oid.h"

#include <charconv>
#include <cstdio>
#include <string>
#include <system_error>

namespace {

void PrintSetUsage(std::FILE* out) {
    std::fprintf(
        out, "usage: plinvar set [OPTIONS] HOST[:PORT] OID TYPE VALUE [OID TYPE VALUE...]\n"
             "\n"
             "Sends one SetRequest of the variables and prints the agent's reply, one line\n"
             "per variable, \"OID = TYPE: value\". TYPE is i (INTEGER), u or g (Gauge32,\n"
             "that is Unsigned32) or t (TimeTicks); VALUE is a whole decimal number that\n"
             "fits the type. Exits with 0 when the agent took the SET, 1 when the exchange\n"
             "failed or the agent refused it (its error-status, index and object on standard\n"
             "error), 2 on bad arguments.\n"
             "\n"
             "options: those of plinvar get (see plinvar get --help), and\n"
             "  -C COMMUNITY   community of the SET for v1 and v2c, as a device's\n"
             "                 SETCommunity (default: the -c community)\n"
             "\n"
             "example:\n"
             "  plinvar set -v 2c -C private 127.0.0.1:161 1.3.6.1.4.1.8072.9999.1.1.0 i 350\n");
}

// Maps a TYPE argument letter to the BER tag that is sent. 'u' and 'g' both give Gauge32, so a SET
// sends no distinct Unsigned32 tag.
struct TTypeLetter {
    char Letter;
    uint8_t Type;
};
constexpr TTypeLetter TypeLetters[] = {
    {'i', snmp::TagInteger},
    {'u', snmp::TagGauge32},
    {'g', snmp::TagGauge32},
    {'t', snmp::TagTimeTicks},
};

// The whole text as a number of the type.
bool FitsType(const std::string& text, uint8_t type) {
    // from_chars takes no '+' and takes a '-' only for the signed type, and reports out_of_range
    // past the type's bounds. For 'i', "-2147483648" fits and "2147483648" does not. For 'u',
    // "4294967295" fits but "-1" and "12x" fail, because ptr stops before end.
    const char* end = text.data() + text.size();
    if (type == snmp::TagInteger) {
        int32_t value = 0;
        auto [ptr, ec] = std::from_chars(text.data(), end, value);
        return !text.empty() && ec == std::errc() && ptr == end;
    }
    uint32_t value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return !text.empty() && ec == std::errc() && ptr == end;
}

} // namespace

int RunSet(int argc, char** argv) {
    snmp::TSnmpClient client;
    TSnmpToolArguments arguments;
    // Passing true admits -C. A status of 0 or more is an exit status already reported; -1 means
    // carry on, which is also what a help request returns.
    const int status = ParseSnmpToolArguments("set", argc, argv, true, client, arguments);
    if (status >= 0) {
        return status;
    }
    if (arguments.Help) {
        PrintSetUsage(stdout);
        return 0;
    }
    const std::vector<std::string>& positional = arguments.Positional;
    auto fail = [](const std::string& message) {
        std::fprintf(stderr, "plinvar set: %s (see plinvar set --help)\n", message.c_str());
        return 2;
    };
    // One host plus whole triples, so 4, 7, 10 ... words. For example, 5 words give (5 - 1) % 3 =
    // 1 and are refused.
    if (positional.size() < 4 || (positional.size() - 1) % 3 != 0) {
        return fail("a host and one or more OID TYPE VALUE triples are needed");
    }
    SetToolTarget(positional[0], client);
    snmp::TSnmpMessage& query = client.Query;
    query.Pdu.Type = snmp::PduSetRequest;
    // -C replaces the -c community in the query for this SET; without it the -c (or default)
    // community is sent.
    if (arguments.HasSetCommunity) {
        query.Community = arguments.SetCommunity;
    }
    // Every triple is checked before anything is sent. The first bad OID, letter or value ends the
    // tool with 2, and no request goes out.
    for (size_t i = 1; i < positional.size(); i += 3) {
        const std::string& text = positional[i];
        const std::string& letter = positional[i + 1];
        const std::string& value = positional[i + 2];
        std::string oid;
        // The variable carries the OID as NormaliseOid returns it in oid, not the text as typed.
        if (!snmp::NormaliseOid(text, oid)) {
            return fail("'" + text + "' is not an OID");
        }
        const TTypeLetter* type = nullptr;
        for (const TTypeLetter& candidate : TypeLetters) {
            if (letter.size() == 1 && letter[0] == candidate.Letter) {
                type = &candidate;
            }
        }
        if (type == nullptr) {
            return fail("unknown type '" + letter + "' (i, u, g or t)");
        }
        if (!FitsType(value, type->Type)) {
            return fail("'" + value + "' is no " + std::string(snmp::TypeName(type->Type)) +
                        " value");
        }
        // The value goes in as the decimal text that FitsType accepted, with the tag of its
        // letter.
        query.AddVariable(oid, value, type->Type);
    }
    return RunToolExchange("set", client, arguments.Retries);
}
