// The queue of received values.
#include "core/driver/ReceiveVariables.h"

#include <new>

namespace {
constexpr size_t ShortTextLength = 255;
} // namespace

bool AddReceived(TReceiveVariables& received, std::string_view prefix, int32_t device, float value,
                 std::string_view strAddress, int32_t address, bool tagUnits) {
    try {
        auto* record = new TReceivedValue{
            std::string(prefix.substr(0, ShortTextLength)),     device, address,
            std::string(strAddress.substr(0, ShortTextLength)), value,  tagUnits};
        received.Insert(record);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}
