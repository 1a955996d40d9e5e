// The kernel's optional report call: the plug-in's reporter passes every report it makes to the
// kernel's VLReport, which the plug-in looks up by name when it initialises.
#pragma once

#include "core/errors/DriverError.h"

#include <cstdint>
#include <string>
#include <string_view>

// VLReport (code, zero-terminated text in the system's code page).
using TKernelReport = void (*)(int32_t code, const char* text);

// The VLReport export of the library of this file name, loaded in the process; null when the
// library is not loaded or lacks it.
TKernelReport FindKernelReport(const std::string& libraryName);

// The plug-in's reporter: what reaches its log (the reporter is enabled) also goes to the
// kernel's call when there is one, after the log took it.
class TKernelReportingErrorClass : public TDriverErrorClass {
public:
    explicit TKernelReportingErrorClass(TKernelReport kernelReport) : FKernelReport(kernelReport) {}

    void ReportText(int32_t code, std::string_view text) override;

private:
    TKernelReport FKernelReport;
};
