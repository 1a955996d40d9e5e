// TPollContext: what a device's poll or command reaches besides its connection, lent by the
// caller (a polling thread, a tool, a test). Devices keep none of it, so the plug-in creates,
// loads, copies and edits devices without any polling state.
#pragma once

#include <cstdint>
#include <string_view>

class TDriverErrorClass;
class TIntercomInterface;
class TReceiveVariables;
class TTagLookup;

// Everything is borrowed for the duration of one call; null pointers mean "none": nothing is
// reported, the link-state and command-state tags go nowhere, and no value has a tag.
struct TPollContext {
    // The calling thread's queue of received values; the parsers and the imitator append to it.
    TReceiveVariables& Received;
    // The shared block: dynamic tags (link state) and static tag records (bounds, names).
    TIntercomInterface* Channel = nullptr;
    // Where failures of the exchange are reported.
    TDriverErrorClass* Reporter = nullptr;
    // The routing index: which tag receives the values of a routing address.
    TTagLookup* Tags = nullptr;
    // Whether the caller reads the poll's terminal frame (RequestTerminal). False: the poll
    // formats no terminal line at all and leaves the terminal empty; what it does is the same.
    bool BuildFrame = true;

    // Through Reporter when there is one; never throws.
    void ReportText(int32_t code, std::string_view text) const;
};
