// The SNMP connection: ICMP check on open, the poll's token handed back on read.
#include "core/snmpproto/SnmpConnection.h"

#include "core/errors/TerminalData.h"
#include "core/icmp/PingHost.h"
#include "core/snmpproto/SnmpProtocolTexts.h"
#include "core/xml/TextValues.h"

namespace {

// The property readers of the list are not const; these read the same way.
std::string TextProperty(const TDevicePropertyList& properties, const std::string& name,
                         const std::string& def) {
    // Finds the item without changing the list, so the constructor can read a const list.
    const TDevicePropertyItem* item = properties.FindProperty(name);
    return item != nullptr ? item->Value : def;
}

int32_t IntProperty(const TDevicePropertyList& properties, const std::string& name, int32_t def) {
    const TDevicePropertyItem* item = properties.FindProperty(name);
    int32_t value = def;
    // A missing property and a value that does not parse both give def, whatever TryTextToInt32
    // may have left in value.
    return item != nullptr && TryTextToInt32(item->Value, value) ? value : def;
}

bool BoolProperty(const TDevicePropertyList& properties, const std::string& name, bool def) {
    const TDevicePropertyItem* item = properties.FindProperty(name);
    bool value = def;
    return item != nullptr && TryTextToBool(item->Value, value) ? value : def;
}

void AddLine(TTerminalDataClass* terminal, std::string_view line) {
    if (terminal != nullptr) {
        terminal->Add(line);
    }
}

} // namespace

// Defaults: no address, a ping time-out of 500 and the ICMP check on, e.g. for a list that lacks
// all three properties.
TSNMPConnection::TSNMPConnection(const TDevicePropertyList& properties)
    : IPAddress(TextProperty(properties, "DeviceIPAddress", "")),
      PingTimeout(IntProperty(properties, "PINGTimeOut", 500)),
      UseIcmp(BoolProperty(properties, "ICMPOnConnect", true)) {}

TSNMPConnection::~TSNMPConnection() {
    // With a null terminal Close only clears the flag and writes no line.
    Close(nullptr);
}

void TSNMPConnection::BeginExchange(TTerminalDataClass* terminal) {
    if (terminal != nullptr) {
        terminal->Add("SNMP request to " + IPAddress);
    }
}

// Asks for a new connection whatever the properties hold.
bool TSNMPConnection::MustReconnect(const TDevicePropertyList& /*properties*/) {
    return true;
}

bool TSNMPConnection::CloseAfterExchange() {
    return true;
}

bool TSNMPConnection::CheckLink(TTerminalDataClass* terminal) {
    // With ICMP off the link counts as up without any check, even when no address is set.
    if (!UseIcmp) {
        return true;
    }
    const TSnmpProtocolTexts& texts = SnmpProtocolTexts();
    if (IPAddress.empty()) {
        AddLine(terminal, texts.NoIpAddress);
        return false;
    }
    // A negative time-out is no time at all rather than a wait of some 49 days.
    const uint32_t timeout = PingTimeout > 0 ? uint32_t(PingTimeout) : 0;
    // Only a negative result of PingHost counts as a failed check; zero and above pass.
    if (PingHost(IPAddress, timeout) < 0) {
        if (terminal != nullptr) {
            terminal->Add(IPAddress + ": " + texts.IcmpFailed);
        }
        return false;
    }
    if (terminal != nullptr) {
        terminal->Add(IPAddress + ": " + texts.IcmpSucceeded);
    }
    return true;
}

void TSNMPConnection::Open(TTerminalDataClass* terminal) {
    // The flag is cleared first, so it stays false if CheckLink throws.
    IsConnected = false;
    IsConnected = CheckLink(terminal);
}

bool TSNMPConnection::Close(TTerminalDataClass* terminal) {
    IsConnected = false;
    AddLine(terminal, "Disconnected");
    return true;
}

// No network input: Read hands back what the last Write stored and its length, e.g. Write of
// "REQ_OK" then Read gives "REQ_OK" and 6, and a second Read gives "" and 0. The time-out is not
// used.
int32_t TSNMPConnection::Read(int32_t /*timeoutMs*/, std::string& data,
                              TTerminalDataClass* /*terminal*/) {
    data = std::move(Pending);
    // A moved-from string is valid but unspecified, so the clear makes Pending empty for the next
    // Read.
    Pending.clear();
    return int32_t(data.size());
}

int32_t TSNMPConnection::Write(const std::string& data, TTerminalDataClass* /*terminal*/) {
    Pending = data;
    return int32_t(data.size());
}

bool TSNMPConnection::IsOpen() {
    return IsConnected;
}

// Each call allocates a new connection with new and keeps no pointer to it.
TVantorelixConnection* TMyDeviceList::CreateConnection(const TDevicePropertyList& properties) {
    return new TSNMPConnection(properties);
}
