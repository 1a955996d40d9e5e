// The plug-in's reports passed to the kernel's VLReport: found by name in the loaded Veddomir,
// absent from a library without it, and given every report the plug-in's log takes.
#include "plugin/KernelReport.h"

#include "kernel/Veddomir.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using TReports = std::vector<std::pair<int32_t, std::string>>;

TEST(KernelReport, IsLookedUpInTheLoadedKernelLibrary) {
    EXPECT_EQ(FindKernelReport(VeddomirLibraryName), &VLReport);
    // A kernel library without the call, and none loaded at all: the plug-in does without.
    EXPECT_EQ(FindKernelReport("libplinvar_platform.so"), nullptr);
    EXPECT_EQ(FindKernelReport("libNoSuchKernel.so"), nullptr);
}

TEST(KernelReport, EveryReportTheLogTakesReachesTheKernel) {
    TReports reports;
    VeddomirSetReportHandler(
        [](void* context, int32_t code, const char* text) {
            static_cast<TReports*>(context)->emplace_back(code, text);
        },
        &reports);
    TKernelReportingErrorClass reporter(FindKernelReport(VeddomirLibraryName));
    reporter.ReportText(-3, "first");
    reporter.Report(-6, 0);
    reporter.Report(0, 0); // not a report in the plug-in
    reporter.Enabled = false;
    reporter.ReportText(1, "dropped");
    VeddomirSetReportHandler(nullptr, nullptr);
    const TReports expected = {{-3, "first"}, {-6, reporter.GetErrorText(-6, 0)}};
    EXPECT_EQ(reports, expected);

    // Without the kernel's call the log still takes every report.
    TKernelReportingErrorClass alone(nullptr);
    alone.ReportText(5, "kept");
    EXPECT_NE(alone.GetLogText().find("5: kept"), std::string::npos);
}

} // namespace
