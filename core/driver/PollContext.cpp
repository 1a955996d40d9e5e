// Reporting through the caller's reporter.
#include "core/driver/PollContext.h"

#include "core/errors/DriverError.h"

void TPollContext::ReportText(int32_t code, std::string_view text) const {
    if (Reporter != nullptr) {
        Reporter->ReportText(code, text);
    }
}
