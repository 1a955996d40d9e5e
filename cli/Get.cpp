// plinvar get: one SNMP GET with the driver's own client, with the options integrators know
// from snmpget, so a device's settings can be checked before they go into the configuration.
#include "cli/SnmpTool.h"
#include "snmp/Oid.h"

#include <cstdio>
#include <string>

namespace {

void PrintGetUsage(std::FILE* out) {
    std::fprintf(out,
                 "usage: plinvar get [OPTIONS] HOST[:PORT] OID...\n"
                 "\n"
                 "Sends one GetRequest for the OIDs (dotted decimal, a leading dot allowed) and\n"
                 "prints one line per variable, \"OID = TYPE: value\". Exits with 0 on a reply,\n"
                 "1 when the exchange failed (the error and its code on standard error), 2 on\n"
                 "bad arguments.\n"
                 "\n"
                 "options:\n"
                 "  -v 1|2c|3      SNMP version (default 2c)\n"
                 "  -c COMMUNITY   community for v1 and v2c (default public)\n"
                 "  -u USER        SNMPv3 user name\n"
                 "  -l LEVEL       noAuthNoPriv, authNoPriv or authPriv (default noAuthNoPriv)\n"
                 "  -a PROTOCOL    authentication protocol: MD5, SHA, SHA224, SHA256, SHA384\n"
                 "                 or SHA512 (default MD5)\n"
                 "  -A PASSWORD    authentication password\n"
                 "  -x PROTOCOL    privacy protocol: DES, 3DES, AES, AES192, AES256, AES192C or\n"
                 "                 AES256C (default DES; the C variants extend a short key as\n"
                 "                 snmpget's AES-192-C and AES-256-C do)\n"
                 "  -X PASSWORD    privacy password\n"
                 "  -t SECONDS     time-out of each exchange (default 1, fractions allowed)\n"
                 "  -r RETRIES     resend after a time-out this many times (default 0)\n"
                 "  -h, --help     this text\n"
                 "\n"
                 "example:\n"
                 "  plinvar get -v 3 -u monitor -l authPriv -a SHA -A secret12 -x AES \\\n"
                 "      -X secret34 127.0.0.1:161 1.3.6.1.2.1.1.3.0\n");
}

} // namespace

int RunGet(int argc, char** argv) {
    snmp::TSnmpClient client;
    TSnmpToolArguments arguments;
    // A result of 0 or above is an exit status to return at once. A negative result means the
    // options went into client and arguments, and the run continues.
    const int status = ParseSnmpToolArguments("get", argc, argv, false, client, arguments);
    if (status >= 0) {
        return status;
    }
    // Help is acted on only after the whole command line has parsed.
    if (arguments.Help) {
        PrintGetUsage(stdout);
        return 0;
    }
    const std::vector<std::string>& positional = arguments.Positional;
    // Every argument error prints a hint to --help and gives status 2.
    auto fail = [](const std::string& message) {
        std::fprintf(stderr, "plinvar get: %s (see plinvar get --help)\n", message.c_str());
        return 2;
    };
    // The first positional word is the target and the rest are OIDs, so at least two words are
    // needed.
    if (positional.size() < 2) {
        return fail("a host and at least one OID are needed");
    }
    SetToolTarget(positional[0], client);
    for (size_t i = 1; i < positional.size(); ++i) {
        std::string oid;
        // Each OID is normalised before it is added. The first one that fails ends the run with
        // status 2 before anything is sent.
        if (!snmp::NormaliseOid(positional[i], oid)) {
            return fail("'" + positional[i] + "' is not an OID");
        }
        // The value is left empty: a GET asks only for the variable.
        client.Query.AddVariable(oid, "");
    }
    // The exchange's outcome becomes the exit status. The retries from -r are passed on for
    // resends after a time-out.
    return RunToolExchange("get", client, arguments.Retries);
}
