// Imitator mode: a device queues a ramp over each of its tags' value range instead of polling.
#include "core/driver/Device.h"
#include "core/driver/Driver.h"
#include "core/driver/ImitatorVariables.h"
#include "core/driver/PollContext.h"
#include "core/driver/ReceiveVariables.h"
#include "core/driver/TagLookup.h"
#include "core/intercom/IntercomInterface.h"

#include <charconv>
#include <cmath>

namespace {

// The shortest text that reads back as the same float, without an exponent for ordinary
// magnitudes ("33", "0.1", "-12.5").
std::string ShortestText(float value) {
    char buffer[64];
    const float magnitude = std::fabs(value);
    // Zero and magnitudes from 1e-5 up to below 1e15 get fixed notation. Smaller or larger values
    // get the shortest general form, which may carry an exponent.
    const bool plain = magnitude == 0 || (magnitude >= 1e-5f && magnitude < 1e15f);
    const auto result =
        plain ? std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed)
              : std::to_chars(buffer, buffer + sizeof(buffer), value);
    return std::string(buffer, result.ptr);
}

} // namespace

void TDevice::RunImitator(const TPollContext& context, TTerminalDataClass* terminal) {
    if (terminal != nullptr) {
        terminal->Add("Imitator start action:");
    }
    // A negative ImitatorRate keeps the device's own ReqwestInterval.
    const int32_t rate = DriverOptions().ImitatorRate;
    if (rate >= 0) {
        ReqwestInterval = rate;
    }
    TTagLookup* tags = context.Tags;
    // The variable list is built on the first call only. If tags is null at that point, the list
    // is not built on later calls either.
    if (!ImitatorVariables) {
        ImitatorVariables = std::make_unique<TImitatorVariableList>();
        if (tags != nullptr) {
            ImitatorVariables->Build(*tags, DeviceAddress, RoutingPrefix);
        }
    }
    TIntercomInterface* channel = context.Channel;
    TTagRoute route;
    TDMLVariable record;
    for (int32_t i = 0; i < ImitatorVariables->Count(); ++i) {
        TImitatorVariable* item = ImitatorVariables->Item(i);
        // A variable whose tag or static record is not found is skipped, and its step does not
        // move.
        if (tags == nullptr || !tags->TagAt(item->EntryIndex, route) || channel == nullptr ||
            !channel->StaticTags.GetRecord(route.StaticIndex, record)) {
            continue;
        }
        const double bound1 = record.Info.Bound1.Get();
        const double bound2 = record.Info.Bound2.Get();
        // Step is a percentage of the way from Bound1 to Bound2: with bounds 0 and 200, step 25
        // gives 50.
        const float value = float(bound1 + (bound2 - bound1) * item->Step / 100.0);
        AddReceived(context.Received, route.Prefix, route.Device, value, route.StrAddress,
                    route.Address);
        // Step 100 yields Bound2 and then wraps to 0, so one ramp has 101 values: 0, 2, ..., 200
        // for the bounds above.
        if (++item->Step > 100) {
            item->Step = 0;
        }
        if (terminal != nullptr) {
            terminal->Add(record.Info.TagName.Get() + " = " + ShortestText(value));
        }
    }
    if (terminal != nullptr) {
        terminal->Add("Imitator end action.");
    }
}
