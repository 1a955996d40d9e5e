// What plinvar get and plinvar set share: snmpget's options for the driver's own SNMP client,
// the target, one exchange with its retries, and the reply's lines.
#pragma once

#include "snmp/SnmpClient.h"

#include <string>
#include <vector>

struct TSnmpToolArguments {
    std::vector<std::string> Positional; // HOST[:PORT] and what follows it
    long Retries = 0;                    // resends after a time-out
    std::string SetCommunity;            // -C, when the tool takes it
    bool HasSetCommunity = false;
    bool Help = false; // -h or --help: nothing else was read
};

// Reads the options into the client's query (version, community, SNMPv3 security) and its
// time-out; -C only when acceptsSetCommunity. -1 when they read, else the exit status 2 after
// a line on stderr naming the tool.
int ParseSnmpToolArguments(const char* tool, int argc, char** argv, bool acceptsSetCommunity,
                           snmp::TSnmpClient& client, TSnmpToolArguments& arguments);

// HOST[:PORT] (a "udp:" in front allowed) into the client's target; port 161 by default.
void SetToolTarget(const std::string& target, snmp::TSnmpClient& client);

// Sends the query (again after a time-out, as often as asked) and reports the outcome: the
// reply's variables as "OID = TYPE: value" lines on stdout and 0; the failure or the agent's
// error-status (with the failed object) on stderr and 1.
int RunToolExchange(const char* tool, snmp::TSnmpClient& client, long retries);

// "OID = TYPE: value", as snmpget prints a variable with numeric OIDs.
std::string FormatVariable(const snmp::TVarBind& vb);
