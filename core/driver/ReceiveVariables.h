// The values a device has received and not yet written: TReceiveVariables, filled by the
// devices' parsers and the imitator (AddReceived). Its owner (a polling thread) writes them into
// the static tags after each poll.
#pragma once

#include "core/collections/Collections.h"
#include "core/driver/TagLookup.h"

#include <cstdint>
#include <string>
#include <string_view>

struct TReceivedValue {
    std::string Prefix; // routing prefix as the device gave it, at most 255 characters
    int32_t Device = -1;
    int32_t Address = -1;
    std::string StrAddress; // at most 255 characters
    float Value = 0;
    // Already the tag's own value (a commanded one): written without the tag's scale and
    // inversion, which turn device values into tag values.
    bool TagUnits = false;
    // The address as the device resolved it in the routing index (Stamp 0: not resolved): the
    // writer takes the tag at Route.Position while the index still has that stamp, and looks
    // the address up by its text otherwise.
    TResolvedTag Route;
};

// Records in arrival order; owned. Each polling thread owns one and is its only user.
class TReceiveVariables : public TBaseArray {
public:
    TReceiveVariables() : TBaseArray(256) {}
    ~TReceiveVariables() override { FreeAll(); }

    void FreeItem(void* item) override { delete static_cast<TReceivedValue*>(item); }
    TReceivedValue* Item(int32_t i) const { return static_cast<TReceivedValue*>(At(i)); }
};

// Appends a value for the routing address (texts cut to 255 characters); false only when no
// record could be made. tagUnits: the value is the tag's own (see TReceivedValue).
bool AddReceived(TReceiveVariables& received, std::string_view prefix, int32_t device, float value,
                 std::string_view strAddress, int32_t address, bool tagUnits = false);
// The same for a device value whose address the device resolved (route).
bool AddReceived(TReceiveVariables& received, std::string_view prefix, int32_t device, float value,
                 std::string_view strAddress, int32_t address, const TResolvedTag& route);
