// Received values written into the static tags.
#include "core/polling/FlushReceived.h"

#include "core/intercom/IntercomInterface.h"
#include "core/polling/PollingMessages.h"
#include "core/polling/ServerRuntime.h"
#include "core/polling/VariableIndex.h"
#include "platform/Ticks.h"

bool FlushReceived(TReceiveVariables& received) {
    TServerRuntime& runtime = ServerRuntime();
    TVariableIndex* index = runtime.VariableIndex.load();
    TIntercomInterface* channel = runtime.Channel.load();
    if (index == nullptr || channel == nullptr || !channel->IsMapped()) {
        runtime.ReportText(-20, PollingMessages().ServerDataMissing);
        received.FreeAll();
        return false;
    }
    if (received.Count() == 0 || index->Count() == 0) {
        received.FreeAll();
        return true;
    }
    // The queue is walked in order and emptied at the end (also when a write throws): removing
    // the oldest record one at a time would move the whole queue for every value.
    bool result = true;
    const double now = platform::Now();
    try {
        for (int32_t i = 0; i < received.Count(); ++i) {
            const TReceivedValue* value = received.Item(i);
            // Resolved by the device in this very index: its entry without a look-up.
            const bool resolved = value->Route.Stamp != 0 && value->Route.Stamp == index->Stamp();
            const bool written =
                resolved
                    ? index->SetEntryValue(index->Entry(value->Route.Position), value->Value, now,
                                           value->TagUnits)
                    : index->SetTagValue(value->Prefix, value->Device, value->Address,
                                         value->StrAddress, value->Value, now, value->TagUnits);
            if (!written) {
                runtime.ReportText(-21, PollingMessages().TagWriteFailed + value->Prefix +
                                            ": DEVICE=" + std::to_string(value->Device) +
                                            " ADDRESS=" + std::to_string(value->Address));
                result = false;
            }
        }
    } catch (...) {
        received.FreeAll();
        throw;
    }
    received.FreeAll();
    return result;
}
