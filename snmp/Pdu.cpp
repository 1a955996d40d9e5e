// PDU and community message encoding and decoding.
#include "snmp/Pdu.h"

#include <charconv>

#include "snmp/Oid.h"

namespace snmp {

namespace {

// 24 characters hold any 64-bit value, which has at most 20 digits plus a sign, so the conversion
// cannot run out of room.
template <typename T> void AssignNumber(std::string& text, T value) {
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    text.assign(buffer, size_t(result.ptr - buffer));
}

// Accepts only when the whole text is one decimal number that fits T. Empty text, a leading '+' or
// space, trailing characters, and a minus sign for an unsigned T all fail. Example: "42x" fails
// the end check, and "4294967296" is out of range for uint32_t.
template <typename T> bool ParseNumber(std::string_view text, T& value) {
    if (text.empty()) {
        return false;
    }
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

bool ParseIpAddress(std::string_view text, std::string& octets) {
    octets.clear();
    for (int part = 0; part < 4; ++part) {
        size_t dot = part < 3 ? text.find('.') : text.size();
        if (dot == std::string_view::npos) {
            return false;
        }
        unsigned value = 0;
        if (!ParseNumber(text.substr(0, dot), value) || value > 255) {
            return false;
        }
        octets.push_back(char(value));
        text.remove_prefix(part < 3 ? dot + 1 : dot);
    }
    return text.empty();
}

} // namespace

// Parses the text to match the tag: INTEGER must fit int32, Counter32, Gauge32 and TimeTicks must
// fit uint32, and Counter64 must fit uint64. NULL and the three exception tags ignore the text. An
// unknown type returns false, which makes EncodePdu fail.
bool EncodeValue(TBerWriter& writer, uint8_t type, std::string_view text) {
    switch (type) {
    case TagInteger: {
        int32_t v = 0;
        if (!ParseNumber(text, v)) {
            return false;
        }
        writer.WriteInteger(v);
        return true;
    }
    case TagCounter32:
    case TagGauge32:
    case TagTimeTicks: {
        uint32_t v = 0;
        if (!ParseNumber(text, v)) {
            return false;
        }
        writer.WriteUnsigned(v, type);
        return true;
    }
    case TagCounter64: {
        uint64_t v = 0;
        if (!ParseNumber(text, v)) {
            return false;
        }
        writer.WriteUnsigned(v, type);
        return true;
    }
    case TagOctetString:
    case TagOpaque:
        writer.WriteOctets(text, type);
        return true;
    case TagObjectId:
        return writer.WriteOid(text);
    case TagIpAddress: {
        std::string octets;
        if (!ParseIpAddress(text, octets)) {
            return false;
        }
        writer.WriteOctets(octets, TagIpAddress);
        return true;
    }
    case TagNull:
    case TagNoSuchObject:
    case TagNoSuchInstance:
    case TagEndOfMibView:
        writer.WriteNull(type);
        return true;
    default:
        return false;
    }
}

bool DecodeValue(uint8_t tag, std::string_view content, std::string& text) {
    text.clear();
    switch (tag) {
    case TagInteger: {
        // Integer32: a wider number would reach a tag cut or rounded, so it is malformed.
        int64_t v = 0;
        // Example: the single octet FF decodes to -1 and becomes "-1". Five octets fail even when
        // their value would fit.
        if (content.size() > 4 || !DecodeSigned(content, v)) {
            return false;
        }
        AssignNumber(text, v);
        return true;
    }
    case TagCounter32:
    case TagGauge32:
    case TagTimeTicks: {
        // 0 to 2^32-1, with the sign octet a value with its top bit set needs. Some agents
        // encode large counters as negative four-octet numbers; the low 32 bits are the value.
        // Anything wider is malformed: its low 32 bits would be a wrong value.
        if (content.size() > 5 || (content.size() == 5 && content[0] != 0)) {
            return false;
        }
        int64_t v = 0;
        if (!DecodeSigned(content, v)) {
            return false;
        }
        // Example: FF FF FF FE decodes to -2, which becomes 4294967294. 00 FF FF FF FF decodes to
        // 4294967295.
        AssignNumber(text, uint32_t(uint64_t(v)));
        return true;
    }
    case TagCounter64: {
        uint64_t v = 0;
        if (!DecodeUnsigned(content, v)) {
            return false;
        }
        AssignNumber(text, v);
        return true;
    }
    case TagObjectId:
        return DecodeOidContent(content, text);
    case TagIpAddress:
        if (content.size() != 4) {
            return false;
        }
        for (int i = 0; i < 4; ++i) {
            if (i != 0) {
                text.push_back('.');
            }
            text += std::to_string(uint8_t(content[i]));
        }
        return true;
    case TagNull:
    case TagNoSuchObject:
    case TagNoSuchInstance:
    case TagEndOfMibView:
        // These types carry no content; any content makes the value malformed.
        return content.empty();
    default:
        // OCTET STRING, Opaque and types this client has no text form for: the raw octets.
        text.assign(content);
        return true;
    }
}

// Writes Type as the PDU's tag, then request id, error status, error index and the variable list.
// On false the writer is left with unclosed structures, which is why both callers clear their
// output.
bool EncodePdu(TBerWriter& writer, const TPdu& pdu) {
    size_t pduMark = writer.Begin(pdu.Type);
    writer.WriteInteger(pdu.RequestId);
    writer.WriteInteger(pdu.ErrorStatus);
    writer.WriteInteger(pdu.ErrorIndex);
    size_t listMark = writer.Begin(TagSequence);
    for (const TVarBind& vb : pdu.VarBinds) {
        size_t vbMark = writer.Begin(TagSequence);
        if (!writer.WriteOid(vb.Oid) || !EncodeValue(writer, vb.Type, vb.Value)) {
            return false;
        }
        writer.End(vbMark);
    }
    writer.End(listMark);
    writer.End(pduMark);
    return true;
}

bool DecodePdu(TBerCursor& cursor, TPdu& pdu, std::string* refusedOid) {
    uint8_t tag = 0;
    // The mask accepts context-specific constructed tags 0xA0 to 0xBF (0xA2 passes, 0x30 does
    // not). The SNMPv1 Trap-PDU is refused because its fields differ from the request id, status
    // and index read below.
    if (!cursor.PeekTag(tag) || (tag & 0xE0) != 0xA0 || tag == PduTrapV1) {
        return false;
    }
    TBerCursor body;
    TBerCursor list;
    if (!cursor.Enter(tag, body) || !body.ReadInt32(pdu.RequestId) ||
        !body.ReadInt32(pdu.ErrorStatus) || !body.ReadInt32(pdu.ErrorIndex) ||
        !body.Enter(TagSequence, list)) {
        return false;
    }
    pdu.Type = tag;
    // The variables already in the list are overwritten in place, so a client that decodes
    // reply after reply reuses their storage.
    size_t count = 0;
    while (!list.AtEnd()) {
        // Example: a vector reused with 5 entries and a reply of 3 variables overwrites three and
        // is cut to 3 at the end; a reply of 7 variables overwrites five and appends two.
        if (count == pdu.VarBinds.size()) {
            pdu.VarBinds.emplace_back();
        }
        TVarBind& vb = pdu.VarBinds[count++];
        TBerCursor item;
        std::string_view content;
        if (!list.Enter(TagSequence, item) || !item.ReadOid(vb.Oid)) {
            // The entry just taken is dropped as well, so the list keeps only the variables fully
            // decoded before the bad one. count is at least 1 here, so count - 1 never wraps.
            pdu.VarBinds.resize(count - 1);
            return false;
        }
        if (!item.ReadTlv(vb.Type, content) || !item.AtEnd() ||
            !DecodeValue(vb.Type, content, vb.Value)) {
            // The OID is reported only when it was read but its value was not.
            if (refusedOid != nullptr) {
                *refusedOid = vb.Oid;
            }
            pdu.VarBinds.resize(count - 1);
            return false;
        }
    }
    pdu.VarBinds.resize(count);
    return true;
}

bool EncodeCommunityMessage(int32_t version, std::string_view community, const TPdu& pdu,
                            std::string& out) {
    out.clear();
    TBerWriter writer(out);
    size_t mark = writer.Begin(TagSequence);
    writer.WriteInteger(version);
    writer.WriteOctets(community);
    if (!EncodePdu(writer, pdu)) {
        out.clear();
        return false;
    }
    writer.End(mark);
    return true;
}

// Reads only the outer SEQUENCE and its first INTEGER, without checking the rest, so a caller can
// choose between the community and SNMPv3 decoders.
bool PeekMessageVersion(std::string_view datagram, int32_t& version) {
    TBerCursor cursor(datagram);
    TBerCursor message;
    return cursor.Enter(TagSequence, message) && message.ReadInt32(version);
}

// Only versions 0 and 1 pass, and no bytes may follow the PDU or the message. community is
// assigned only on success, but version and pdu may already be written when a later check fails.
bool DecodeCommunityMessage(std::string_view datagram, int32_t& version, std::string& community,
                            TPdu& pdu, std::string* refusedOid) {
    TBerCursor cursor(datagram);
    TBerCursor message;
    std::string_view name;
    if (!cursor.Enter(TagSequence, message) || !message.ReadInt32(version) ||
        (version != SnmpVersion1 && version != SnmpVersion2c) || !message.ReadOctets(name) ||
        !DecodePdu(message, pdu, refusedOid) || !message.AtEnd() || !cursor.AtEnd()) {
        return false;
    }
    community.assign(name);
    return true;
}

// The three exception tags return the full sentence snmpget prints in place of a value; any other
// unlisted tag gives "Unknown".
std::string_view TypeName(uint8_t type) {
    switch (type) {
    case TagInteger:
        return "INTEGER";
    case TagOctetString:
        return "STRING";
    case TagNull:
        return "NULL";
    case TagObjectId:
        return "OID";
    case TagIpAddress:
        return "IpAddress";
    case TagCounter32:
        return "Counter32";
    case TagGauge32:
        return "Gauge32";
    case TagTimeTicks:
        return "Timeticks";
    case TagOpaque:
        return "Opaque";
    case TagCounter64:
        return "Counter64";
    case TagNoSuchObject:
        return "No Such Object available on this agent at this OID";
    case TagNoSuchInstance:
        return "No Such Instance currently exists at this OID";
    case TagEndOfMibView:
        return "No more variables left in this MIB View";
    default:
        return "Unknown";
    }
}

} // namespace snmp
