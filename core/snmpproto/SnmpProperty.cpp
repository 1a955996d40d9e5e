// The SNMP device's property table, its choice lists, captions and descriptions.
#include "core/snmpproto/SnmpProperty.h"

#include "core/snmpproto/RequestConfiguration.h"
#include "core/snmpproto/SnmpProtocolTexts.h"
#include "platform/AnsiText.h"

#include <array>

namespace {

// One row of the SNMP property table: the property's name, the value a new device gets, and the
// kind (PropertyText or PropertyChoice) handed to SetProperty.
struct TSnmpPropertyRow {
    const char* Name;
    const char* Value; // the value of a new device
    uint8_t Kind;
};

// Appended in this order after the generic table.
constexpr std::array<TSnmpPropertyRow, 10> SnmpProperties{{
    {"GETCommunity", "tarnov", PropertyText},
    {"SETCommunity", "gemsolt", PropertyText},
    {"SNMPVersion", "SNMPv1", PropertyChoice},
    {"SNMP_V3_UserName", "", PropertyText},
    {"SNMP_V3_Password", "", PropertyText},
    {"SNMPv3_Privacy_Password", "", PropertyText},
    {"SNMPv3_Flag", "NoAuthNoPriv", PropertyChoice},
    {"V3Auth", "AuthMD5", PropertyChoice},
    {"V3Priv", "PrivDES", PropertyChoice},
    {"RequestType", "default", PropertyChoice},
}};

// The serial-line properties that FillDefaults deletes from the generic table; RS232Port is
// deliberately absent from this list, so it stays.
constexpr std::array<const char*, 4> SerialProperties{"RS232BaudRate", "RS232StopBits",
                                                      "RS232ByteSize", "RS232Parity"};

// The choice lists that GetEditInfo copies out; a choice property stores the choice text itself,
// so the position in a list only matters while a list is being edited.
const TStringList Versions{"SNMPv1", "SNMPv2c", "SNMPv3"};
const TStringList SecurityFlags{"NoAuthNoPriv", "AuthNoPriv", "AuthPriv"};
// Shared with SnmpAuthChoices, so the editor and the device read the algorithms in the same order.
const TStringList AuthModes{"AuthMD5",    "AuthSHA1",   "AuthSHA224",
                            "AuthSHA256", "AuthSHA384", "AuthSHA512"};
// Shared with SnmpPrivChoices in the same way.
const TStringList PrivModes{"PrivDES",    "Priv3DES",    "PrivAES",    "PrivAES192",
                            "PrivAES256", "PrivAES192C", "PrivAES256C"};

// The SNMP properties of kind PropertyText; the set must match the PropertyText rows of
// SnmpProperties, or GetEditInfo falls back to the generic answer.
bool IsFreeText(const std::string& name) {
    return name == "GETCommunity" || name == "SETCommunity" || name == "SNMP_V3_UserName" ||
           name == "SNMP_V3_Password" || name == "SNMPv3_Privacy_Password";
}

// The SNMP properties with a choice list; names match case-sensitively, so callers that get a
// padded name trim it first.
bool IsChoice(const std::string& name) {
    return name == "SNMPVersion" || name == "SNMPv3_Flag" || name == "V3Auth" || name == "V3Priv" ||
           name == "RequestType";
}

// The DeviceName of each device type in configuration order, which is the RequestType list; it is
// empty while RequestConfiguration holds no list.
TStringList DeviceTypeNames() {
    TStringList names;
    if (const TSNMPDeviceList* configuration = RequestConfiguration.get()) {
        for (int32_t i = 0; i < configuration->Count(); ++i) {
            names.push_back(configuration->Item(i)->DeviceName);
        }
    }
    return names;
}

} // namespace

const TStringList& SnmpAuthChoices() {
    return AuthModes;
}

const TStringList& SnmpPrivChoices() {
    return PrivModes;
}

// The generic fill runs first, so the deletions find the serial rows and the ten SNMP rows are
// appended after everything that remains, in table order.
void TSNMP_Property::FillDefaults() {
    TDevicePropertyList::FillDefaults();
    for (const char* name : SerialProperties) {
        DeleteProperty(name);
    }
    for (const auto& row : SnmpProperties) {
        SetProperty(row.Name, row.Value, row.Kind);
    }
}

// The generic lookup always runs first, and any name not listed here keeps its answer; the SNMPv3
// texts and RequestType return empty even if the generic table has a default.
std::string TSNMP_Property::GetDefaultValue(const std::string& name) {
    std::string value = TDevicePropertyList::GetDefaultValue(name);
    if (name == "RoutingPrefix") {
        return "SNMP";
    }
    if (name == "DeviceName") {
        return "SNMP device";
    }
    if (name == "IPPort") {
        return "161";
    }
    if (name == "SNMPVersion") {
        return "SNMPv1";
    }
    if (name == "SNMPv3_Flag") {
        return "NoAuthNoPriv";
    }
    if (name == "V3Auth") {
        return "AuthMD5";
    }
    if (name == "V3Priv") {
        return "PrivDES";
    }
    if (name == "RequestType" || name == "SNMP_V3_UserName" || name == "SNMP_V3_Password" ||
        name == "SNMPv3_Privacy_Password") {
        return {};
    }
    return value;
}

// Free-text names get the range 0..1 and true, with kind and choices as the generic call left
// them. For a choice name the range follows the list: V3Priv has 7 choices, so maximum is 6, while
// RequestType with no configuration gets an empty list and maximum -1. Without a choices pointer
// the range is left untouched, but the result is still true.
bool TSNMP_Property::GetEditInfo(const std::string& name, int32_t& minimum, TStringList* choices,
                                 uint8_t& kind, int32_t& maximum) {
    const bool known = TDevicePropertyList::GetEditInfo(name, minimum, choices, kind, maximum);
    if (IsFreeText(name)) {
        minimum = 0;
        maximum = 1;
        return true;
    }
    if (!IsChoice(name)) {
        return known;
    }
    if (choices != nullptr) {
        if (name == "SNMPVersion") {
            *choices = Versions;
        } else if (name == "SNMPv3_Flag") {
            *choices = SecurityFlags;
        } else if (name == "V3Auth") {
            *choices = AuthModes;
        } else if (name == "V3Priv") {
            *choices = PrivModes;
        } else {
            *choices = DeviceTypeNames();
        }
        minimum = 0;
        maximum = int32_t(choices->size()) - 1;
    }
    return true;
}

// For a choice name the index maps straight to its text, for example 2 on SNMPVersion gives
// "SNMPv3"; a negative or too large index gives empty text instead of the generic result.
std::string TSNMP_Property::ListChoiceToValue(const std::string& name, const TStringList& choices,
                                              int32_t index) {
    std::string value = TDevicePropertyList::ListChoiceToValue(name, choices, index);
    if (IsChoice(platform::Trim(name))) {
        return index >= 0 && size_t(index) < choices.size() ? choices[size_t(index)]
                                                            : std::string();
    }
    return value;
}

// A stored choice is already its display text, so the generic conversion is discarded for these
// names.
std::string TSNMP_Property::ValueToDisplay(const std::string& name, const std::string& value) {
    std::string display = TDevicePropertyList::ValueToDisplay(name, value);
    return IsChoice(platform::Trim(name)) ? value : display;
}

// Names found in the SNMP texts take their caption from there; any other name keeps the generic
// caption and its result.
bool TSNMP_Property::GetCaption(const std::string& name, std::string& caption) {
    const bool known = TDevicePropertyList::GetCaption(name, caption);
    if (const TSnmpPropertyText* text = FindSnmpPropertyText(name)) {
        caption = text->Caption;
        return true;
    }
    return known;
}

bool TSNMP_Property::GetDescription(const std::string& name, std::string& description) {
    const bool known = TDevicePropertyList::GetDescription(name, description);
    if (const TSnmpPropertyText* text = FindSnmpPropertyText(name)) {
        description = text->Description;
        return true;
    }
    return known;
}
