// The kernel's plug-in interface: the DLM functions a driver library exports, the host record the
// kernel passes to DLMInitDeviceDrv and the data block that carries tag values both ways. A driver
// includes this header and implements the exports; the kernel host resolves them by name.
#pragma once

#include "core/driver/DriverInfo.h"
#include "core/intercom/LittleEndian.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

// The host record (4110 bytes), passed by value to DLMInitDeviceDrv:
// Offset  Width  Field              Meaning
//      0      4  HostWindow         kernel window that receives data blocks
//      4      4  MessageId          uint32 window message number of data blocks
//      8      4  DriverId           int32, echoed in every data block
//     12   4096  KernelDirectory    zero-terminated path of the kernel's directory
//   4108      1  -                  reserved
//   4109      1  ConfigurationOnly  non-zero: the kernel only needs the configuration
//   4110                            (size)
struct THostRecord {
    intercom::TLeUInt32 HostWindow;
    intercom::TLeUInt32 MessageId;
    intercom::TLeInt32 DriverId;
    intercom::TZeroTerminated<4096> KernelDirectory;
    uint8_t Reserved;
    uint8_t ConfigurationOnly;
};

static_assert(sizeof(THostRecord) == 4110);
static_assert(alignof(THostRecord) == 1);
static_assert(offsetof(THostRecord, HostWindow) == 0);
static_assert(offsetof(THostRecord, MessageId) == 4);
static_assert(offsetof(THostRecord, DriverId) == 8);
static_assert(offsetof(THostRecord, KernelDirectory) == 12);
static_assert(offsetof(THostRecord, Reserved) == 4108);
static_assert(offsetof(THostRecord, ConfigurationOnly) == 4109);

// One item of a data block (20 bytes):
// Offset  Width  Field      Meaning
//      0      4  TagId      int32 kernel variable id
//      4      4  Value      float32 the value
//      8      4  Value2     float32 second value (a command's value before; else Value again)
//     12      4  TimeOfDay  int32 ms since midnight
//     16      4  Day        int32 days counted from 1 January of year 1 as day 1
//     20                    (size)
struct TDataBlockItem {
    intercom::TLeInt32 TagId;
    intercom::TLeFloat32 Value;
    intercom::TLeFloat32 Value2;
    intercom::TLeInt32 TimeOfDay;
    intercom::TLeInt32 Day;
};

static_assert(sizeof(TDataBlockItem) == 20);
static_assert(offsetof(TDataBlockItem, TagId) == 0);
static_assert(offsetof(TDataBlockItem, Value) == 4);
static_assert(offsetof(TDataBlockItem, Value2) == 8);
static_assert(offsetof(TDataBlockItem, TimeOfDay) == 12);
static_assert(offsetof(TDataBlockItem, Day) == 16);

// A data block: this header, then Count items of 20 bytes (item i at 8 + 20 × i).
// Offset  Width  Field     Meaning
//      0      4  DriverId  int32 the host record's DriverId
//      4      4  Count     int32 items that follow
//      8                   (size of the header)
struct TDataBlockHeader {
    intercom::TLeInt32 DriverId;
    intercom::TLeInt32 Count;
};

static_assert(sizeof(TDataBlockHeader) == 8);
static_assert(offsetof(TDataBlockHeader, DriverId) == 0);
static_assert(offsetof(TDataBlockHeader, Count) == 4);

constexpr size_t DataBlockSize(int32_t count) {
    return sizeof(TDataBlockHeader) + sizeof(TDataBlockItem) * size_t(count < 0 ? 0 : count);
}

// Item i of the block that starts at `block`.
inline TDataBlockItem* DataBlockItemAt(void* block, int32_t i) {
    return reinterpret_cast<TDataBlockItem*>(static_cast<uint8_t*>(block) +
                                             sizeof(TDataBlockHeader) +
                                             sizeof(TDataBlockItem) * size_t(i));
}
inline const TDataBlockItem* DataBlockItemAt(const void* block, int32_t i) {
    return reinterpret_cast<const TDataBlockItem*>(static_cast<const uint8_t*>(block) +
                                                   sizeof(TDataBlockHeader) +
                                                   sizeof(TDataBlockItem) * size_t(i));
}

// wParam of the data-block message in both directions: the plug-in sends it with the block's
// address as lParam, and the kernel answers it when it accepted the block.
constexpr uintptr_t DataBlockWParam = 2002;

// Day 1 is 1 January of year 1; 1899-12-30, day 0 of a date-time, is day 693594.
constexpr int32_t KernelDayOfDateTimeZero = 693594;

// A date-time (days since 1899-12-30) as the block's time of day and day.
inline void DateTimeToKernelTime(double dateTime, int32_t& timeOfDay, int32_t& day) {
    double days = std::floor(dateTime);
    double ms = std::round((dateTime - days) * 86400000.0);
    if (ms >= 86400000.0) {
        days += 1;
        ms -= 86400000.0;
    }
    day = int32_t(days) + KernelDayOfDateTimeZero;
    timeOfDay = int32_t(ms);
}

// Return codes of the exports.
constexpr int32_t DlmOk = 0;
constexpr int32_t DlmNoDriver = -1;
constexpr int32_t DlmAlreadyInitialised = -4;
constexpr int32_t DlmNotInitialised = -5;
constexpr int32_t DlmBadParameters = -6;
constexpr int32_t DlmNotSupported = -7;
// An exception inside the plug-in ended the call (reported as "DLM::<export name>: " and its
// text); 8-bit boolean exports answer 0 instead.
constexpr int32_t DlmInternalError = -30;

// The exports, C linkage, the only symbols the library shows. The kernel's thread calls them.
extern "C" {
int32_t DLMGetDeviceInfo(TDriverInfoRecord* info);
int32_t DLMInitDeviceDrv(THostRecord host);
int32_t DLMDoneDeviceDrv();
int32_t DLMRunDeviceDrv();
int32_t DLMStopDeviceDrv();
// block: a data block of commands; number: how many items the block holds, which must be
// positive (a Count in the block beyond it is not believed).
int32_t DLMWriteDataDrv(const void* block, int32_t number);
int32_t DLMReadDataDrv(int32_t a, int32_t b);
int32_t DLMSinhronize(int32_t a);
int32_t DLMGetErrorStr(int32_t a, int32_t b, int32_t c);
// The windows; owner: the kernel's window handle (a window of the calling process with a Qt
// widget owns the window, anything else leaves it centred on the screen). Each returns when its
// window has closed.
uint8_t DLMSetupDeviceDrv(uint32_t owner); // 1 after "Да" (configuration saved), else 0
int32_t DLMShowState(uint32_t owner);      // -5 unless initialised, else 0
void DLMAbout(uint32_t owner);
void DLMShowLogList(uint32_t owner);
// Directories end with a path separator. 1 unless the server program could not be installed;
// the installation's log is shown only after a failure.
uint8_t DLMInstallDriver(uint32_t owner, const char* sourceDirectory, const char* targetDirectory);
// 1 when every existing companion file of the directory was deleted.
uint8_t DLMRemoveDriver(uint32_t ignored, const char* directory);
}

// The exports' types, for a host that resolves them by name.
using TDLMGetDeviceInfo = int32_t (*)(TDriverInfoRecord*);
using TDLMInitDeviceDrv = int32_t (*)(THostRecord);
using TDLMNoArguments = int32_t (*)();
using TDLMWriteDataDrv = int32_t (*)(const void*, int32_t);
using TDLMReadDataDrv = int32_t (*)(int32_t, int32_t);
using TDLMSinhronize = int32_t (*)(int32_t);
using TDLMGetErrorStr = int32_t (*)(int32_t, int32_t, int32_t);
// The window exports take the owner's window handle.
using TDLMSetupDeviceDrv = uint8_t (*)(uint32_t);
using TDLMShowState = int32_t (*)(uint32_t);
using TDLMShowWindow = void (*)(uint32_t); // DLMAbout, DLMShowLogList
using TDLMInstallDriver = uint8_t (*)(uint32_t, const char*, const char*);
using TDLMRemoveDriver = uint8_t (*)(uint32_t, const char*);
