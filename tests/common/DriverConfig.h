// Driver configuration texts (Plinvar.cfg) for tests that run the real programs: SNMP devices
// on the loopback address with the settings a test cares about, the rest as the example has it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testconfig {

// Settings of one device element. The defaults give an SNMPv2c device on port 161 with no v3 user.
// Each field is written into the attribute named in its comment, or of the same name.
struct TSnmpDevice {
    std::string Name = "agent";
    std::string Prefix = "SNMP1";
    std::string Port = "161";
    int32_t TimeOut = 300;
    int32_t RetryCount = 1;
    int32_t ReqwestInterval = 200;
    std::string Link;    // VarConnectStateName
    std::string Command; // CommandStateName
    std::string Block;   // VarBlockCommand
    std::string SetCommunity = "private";
    // Written as it is into SNMPVersion, so it must use the spelling the driver reads.
    std::string Version = "SNMPv2c"; // SNMPVersion
    std::string RequestType = "default";
    // SNMPv3: the user, its passwords and SNMPv3_Flag, V3Auth, V3Priv.
    std::string UserName;
    std::string AuthPassword;
    std::string PrivPassword;
    std::string SecurityFlag = "NoAuthNoPriv";
    std::string Auth = "AuthMD5";
    std::string Priv = "PrivDES";
};

// Attributes of the root element that a test may change; ThreadOnPort and the RAP attributes are
// always written as fixed values.
struct TDriverOptions {
    bool ErrorMngrDisabled = false;
    int32_t GeneralCommandInterval = 6000;
    bool AutoRunServer = true;
    int32_t CheckServerInterval = 60;
};

// Builds one device element holding a single session, with CRLF line ends. IPAddress,
// DeviceAddress, PINGTimeOut, ICMPOnConnect, RS232Port and GETCommunity are fixed, and the numbers
// are written in decimal by std::to_string. The string values go in exactly as they are.
inline std::string DeviceElement(const TSnmpDevice& d) {
    return "   <device>\r\n      <session DeviceName=\"" + d.Name +
           "\" DeviceIPAddress=\"127.0.0.1\" DeviceAddress=\"1\" IPPort=\"" + d.Port +
           "\" TimeOut=\"" + std::to_string(d.TimeOut) + "\" RetryCount=\"" +
           std::to_string(d.RetryCount) + "\" Enabled=\"TRUE\" RoutingPrefix=\"" + d.Prefix +
           "\" ReqwestInterval=\"" + std::to_string(d.ReqwestInterval) +
           "\" PINGTimeOut=\"500\" ICMPOnConnect=\"FALSE\" VarConnectStateName=\"" + d.Link +
           "\" CommandStateName=\"" + d.Command + "\" VarBlockCommand=\"" + d.Block +
           "\" RS232Port=\"COM1\" GETCommunity=\"public\" SETCommunity=\"" + d.SetCommunity +
           "\" SNMPVersion=\"" + d.Version + "\" SNMP_V3_UserName=\"" + d.UserName +
           "\" SNMP_V3_Password=\"" + d.AuthPassword + "\" SNMPv3_Privacy_Password=\"" +
           d.PrivPassword + "\" SNMPv3_Flag=\"" + d.SecurityFlag + "\" V3Auth=\"" + d.Auth +
           "\" V3Priv=\"" + d.Priv + "\" RequestType=\"" + d.RequestType +
           "\" />\r\n   </device>\r\n";
}

// AutoRunServer is written as "-1" or "0" and ErrorMngrDisabled as "True" or "False".
// PollConcurrency is not written, so the reader gives it its default. With no devices, the root is
// closed right after its opening line.
inline std::string Configuration(const TDriverOptions& o, const std::vector<TSnmpDevice>& devices) {
    std::string text = std::string("<SNMP ThreadOnPort=\"False\" ErrorMngrDisabled=\"") +
                       (o.ErrorMngrDisabled ? "True" : "False") + "\" GeneralCommandInterval=\"" +
                       std::to_string(o.GeneralCommandInterval) + "\" AutoRunServer=\"" +
                       (o.AutoRunServer ? "-1" : "0") + "\" CheckServerInterval=\"" +
                       std::to_string(o.CheckServerInterval) +
                       "\" RAPEnabled=\"False\" RAPPort=\"6042\" >\r\n";
    for (const TSnmpDevice& device : devices) {
        text += DeviceElement(device);
    }
    return text + "</SNMP>\r\n";
}

} // namespace testconfig
