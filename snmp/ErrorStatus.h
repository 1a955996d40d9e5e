// The error-status values of a Response-PDU (RFC 1157, RFC 3416) and their names, for the
// terminal lines, logs and tools that report an agent's refusal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace snmp {

enum : int32_t {
    ErrorStatusNoError = 0,
    ErrorStatusTooBig = 1,
    ErrorStatusNoSuchName = 2,
    ErrorStatusBadValue = 3,
    ErrorStatusReadOnly = 4,
    ErrorStatusGenErr = 5,
    ErrorStatusNoAccess = 6,
    ErrorStatusWrongType = 7,
    ErrorStatusWrongLength = 8,
    ErrorStatusWrongEncoding = 9,
    ErrorStatusWrongValue = 10,
    ErrorStatusNoCreation = 11,
    ErrorStatusInconsistentValue = 12,
    ErrorStatusResourceUnavailable = 13,
    ErrorStatusCommitFailed = 14,
    ErrorStatusUndoFailed = 15,
    ErrorStatusAuthorizationError = 16,
    ErrorStatusNotWritable = 17,
    ErrorStatusInconsistentName = 18,
};

// The name of an error-status value ("noError", "tooBig", ..., "inconsistentName"); empty for
// a value no standard defines.
std::string_view ErrorStatusName(int32_t status);

// "noAccess(6) index 2": the name (or "errorStatus" for an unknown value), the value and the
// error index, as terminal lines and logs show an agent's refusal.
std::string ErrorStatusText(int32_t status, int32_t index);

} // namespace snmp
