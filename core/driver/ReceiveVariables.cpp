// The queue of received values.
#include "core/driver/ReceiveVariables.h"

#include <new>

namespace {
constexpr size_t ShortTextLength = 255;
} // namespace

namespace {

bool Append(TReceiveVariables& received, std::string_view prefix, int32_t device, float value,
            std::string_view strAddress, int32_t address, bool tagUnits,
            const TResolvedTag& route) {
    try {
        auto* record = new TReceivedValue{std::string(prefix.substr(0, ShortTextLength)),
                                          device,
                                          address,
                                          std::string(strAddress.substr(0, ShortTextLength)),
                                          value,
                                          tagUnits,
                                          route};
        received.Insert(record);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace

bool AddReceived(TReceiveVariables& received, std::string_view prefix, int32_t device, float value,
                 std::string_view strAddress, int32_t address, bool tagUnits) {
    return Append(received, prefix, device, value, strAddress, address, tagUnits, TResolvedTag{});
}

bool AddReceived(TReceiveVariables& received, std::string_view prefix, int32_t device, float value,
                 std::string_view strAddress, int32_t address, const TResolvedTag& route) {
    return Append(received, prefix, device, value, strAddress, address, false, route);
}
