// The plug-in's reports passed on to the kernel.
#include "plugin/KernelReport.h"

#include "platform/Library.h"

TKernelReport FindKernelReport(const std::string& libraryName) {
    // GetModuleHandle only finds a library already loaded in the process; nothing is loaded here.
    const platform::HMODULE library = platform::GetModuleHandle(libraryName);
    return reinterpret_cast<TKernelReport>(platform::GetProcAddress(library, "VLReport"));
}

void TKernelReportingErrorClass::ReportText(int32_t code, std::string_view text) {
    try {
        if (!Enabled) {
            return;
        }
        TDriverErrorClass::ReportText(code, text);
        if (FKernelReport != nullptr) {
            // Copied because a string_view need not end in a zero; exceptions from either call
            // stay inside this method.
            const std::string zeroTerminated(text);
            FKernelReport(code, zeroTerminated.c_str());
        }
    } catch (...) {
    }
}
