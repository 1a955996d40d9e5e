// The polling thread's side of the command hand-over: finding a posted batch for one of its
// devices, taking it into its own command list (state 1 -> 2) and marking it done (2 -> 3).
#pragma once

#include "core/collections/Collections.h"
#include "core/intercom/CommandQueue.h"

#include <cstdint>
#include <string_view>

class TDeviceList;

// Command records of one batch in batch order (owned copies).
class TDeviceCommandsList : public TBaseArray {
public:
    TDeviceCommandsList() = default;
    ~TDeviceCommandsList() override { FreeAll(); }

    void FreeItem(void* item) override { delete static_cast<TCommandRecord*>(item); }
    TCommandRecord* Item(int32_t i) const { return static_cast<TCommandRecord*>(At(i)); }

    // The whole command section as it was when the batch was taken.
    TCommandsListLayout Snapshot{};
    // The last command of a batch has been taken; the batch waits to be marked done.
    bool AckPending = false;
};

// The position in devices of the device the posted batch is for (trimmed upper-case routing
// prefix and device address), or -1: no channel, no commands, not posted, or no such device.
int32_t PendingCommandDevice(const TDeviceList& devices);

// When the posted batch is for this prefix (trimmed, letter case ignored) and device address:
// takes it by changing the state from posted (1) to taken (2) in one atomic step, keeps a copy of
// the section in Snapshot and puts a copy of each command in the list in place of whatever an
// earlier, withdrawn batch left there. Of two threads that try at once
// only one takes the batch; a batch the plug-in reset, or replaced by one for another device,
// between the test and the change is never taken (a replacement is handed back as posted).
void FetchCommands(TDeviceCommandsList& commands, std::string_view routingPrefix,
                   int32_t deviceAddress);

// When the section still holds the batch these commands came from (state 2 and the batch number
// taken with it): state := done (3) and AckPending cleared. Otherwise AckPending stays set. The
// taking and the acknowledging of every thread of the process are serialised, so the state the
// exchange finds at 2 is that of the batch whose number was tested: after the plug-in's time-out
// and a new post, a late acknowledgement never marks the next batch done.
void AcknowledgeCommands(TDeviceCommandsList& commands);

// Whether the batch these commands came from is still in the server's hands: the section is in
// state 2 with the batch number taken with it. False once the plug-in has timed the batch out
// (reset, or another batch posted); its remaining commands are then not executed.
bool BatchStillTaken(const TDeviceCommandsList& commands);
