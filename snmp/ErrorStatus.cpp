// Names of the Response-PDU error-status values.
#include "snmp/ErrorStatus.h"

#include <array>

namespace snmp {

namespace {

// Indexed by the value, 0..18, spelled as the protocol's definition spells them.
constexpr std::array<std::string_view, 19> StatusNames = {
    "noError",
    "tooBig",
    "noSuchName",
    "badValue",
    "readOnly",
    "genErr",
    "noAccess",
    "wrongType",
    "wrongLength",
    "wrongEncoding",
    "wrongValue",
    "noCreation",
    "inconsistentValue",
    "resourceUnavailable",
    "commitFailed",
    "undoFailed",
    "authorizationError",
    "notWritable",
    "inconsistentName",
};

} // namespace

// Returns the table entry for values 0 to 18 and an empty view for any other value; the signed
// test runs first, so a negative status is never cast to a huge size_t index.
std::string_view ErrorStatusName(int32_t status) {
    return status >= 0 && size_t(status) < StatusNames.size() ? StatusNames[size_t(status)]
                                                              : std::string_view();
}

// Example: status 6 with index 2 gives "noAccess(6) index 2"; status 42 with index 0 gives
// "errorStatus(42) index 0", because an undefined value has an empty name.
std::string ErrorStatusText(int32_t status, int32_t index) {
    const std::string_view name = ErrorStatusName(status);
    std::string text = name.empty() ? std::string("errorStatus") : std::string(name);
    text += "(" + std::to_string(status) + ") index " + std::to_string(index);
    return text;
}

} // namespace snmp
