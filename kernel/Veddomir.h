// Veddomir, the kernel library the plug-in asks for its variable database: routing domains,
// variable descriptions by domain, id and name; and the host-side call that fills it.
#pragma once

#include "core/intercom/LittleEndian.h"
#include "core/intercom/VariableInfo.h"

#include <cstddef>
#include <cstdint>

// Routing-domain record (267 bytes); the caller sets Size to 267 before the call.
// Offset  Width  Field          Meaning
//      0      4  Size           int32 267
//      4      4  DomainId       int32 identifier of the domain
//      8    255  DomainName     zero-terminated: the routing prefix, upper case
//    263      4  VariableCount  int32 variables whose routing begins with that prefix
//    267                        (size)
struct TRoutingDomainInfo {
    intercom::TLeInt32 Size;
    intercom::TLeInt32 DomainId;
    intercom::TZeroTerminated<255> DomainName;
    intercom::TLeInt32 VariableCount;
};

static_assert(sizeof(TRoutingDomainInfo) == 267);
static_assert(offsetof(TRoutingDomainInfo, Size) == 0);
static_assert(offsetof(TRoutingDomainInfo, DomainId) == 4);
static_assert(offsetof(TRoutingDomainInfo, DomainName) == 8);
static_assert(offsetof(TRoutingDomainInfo, VariableCount) == 263);

// Results: 0 success; negative failures.
constexpr int32_t VeddomirOk = 0;
constexpr int32_t VeddomirBadArgument = -1; // null pointer, wrong Size, index out of range
constexpr int32_t VeddomirNotFound = -2;    // no such domain, id or name

extern "C" {
// The plug-in's calls.
__attribute__((visibility("default"))) int32_t VLGetRoutingDomainNum();
__attribute__((visibility("default"))) int32_t VLGetRoutingDomainInfo(int32_t index,
                                                                      TRoutingDomainInfo* info);
__attribute__((visibility("default"))) int32_t
VLGetVariableInfoByDomainId(int32_t domainId, int32_t index, TVariableInfo* info);
__attribute__((visibility("default"))) int32_t VLGetVariableInfoById(int32_t id, int32_t* value,
                                                                     TVariableInfo* info);
__attribute__((visibility("default"))) int32_t
VLGetVariableInfoByName(const char* name, int32_t* value, TVariableInfo* info);
// The tag picker: a modal dialog over the owner window (a window handle of the calling process;
// centred on the screen when it names no window with a widget) listing the database's tags.
// Non-zero when the user chose one; `name` (256 bytes) then holds its zero-terminated name.
// Without a user interface (a build without Qt) it returns 0 at once.
__attribute__((visibility("default"))) uint16_t VLNavigatorDialog(uint32_t owner, char* name);
// A report of the plug-in for the operator: its code and its zero-terminated text in the
// system's code page (null is taken as an empty text). Any thread; returns once the host's
// handler has taken it; with no handler set it does nothing. A plug-in finds this function by
// name when it initialises and does without it when the kernel lacks it.
__attribute__((visibility("default"))) void VLReport(int32_t code, const char* text);

// The host's calls. VeddomirLoad replaces the whole database with copies of `count`
// descriptions (null or 0 empties it); the domains are the distinct routing prefixes (the text
// before the first ':', trimmed, upper case, not empty) in the order they first occur, with ids
// 1, 2, ...; a domain lists its variables in database order. VeddomirSetValue changes the
// Value of the variable with this id (false when there is none). Thread-safe.
__attribute__((visibility("default"))) void VeddomirLoad(const TVariableInfo* infos, int32_t count);
__attribute__((visibility("default"))) bool VeddomirSetValue(int32_t id, float value);
// The handler VLReport passes each report to (null: none), with the context given here. Calls
// of the handler do not overlap, and once this returns the previous handler is not running and
// is not called again.
typedef void (*TVeddomirReportHandler)(void* context, int32_t code, const char* text);
__attribute__((visibility("default"))) void VeddomirSetReportHandler(TVeddomirReportHandler handler,
                                                                     void* context);
}

// The file name of the library, by which a plug-in that imports it finds it loaded.
constexpr const char* VeddomirLibraryName = "libVeddomir.so";
