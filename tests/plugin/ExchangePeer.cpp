// The server's side of the torn-value test, as a process of its own: writes two alternating
// values into one static and one dynamic record of the block, one pair every PERIOD_US
// microseconds (0: back to back).
//   plugin_exchange_peer torn-writer NAME STATIC_INDEX DYNAMIC_INDEX MS PERIOD_US
// Ends by itself after MS milliseconds; exit status 0 when the block could be opened.
#include "tests/plugin/TornValues.h"

#include "core/intercom/IntercomInterface.h"
#include "platform/Ticks.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc != 7 || std::strcmp(argv[1], "torn-writer") != 0) {
        std::fprintf(stderr,
                     "usage: plugin_exchange_peer torn-writer NAME STATIC DYNAMIC MS PERIOD_US\n");
        return 2;
    }
    const int32_t staticIndex = std::atoi(argv[3]);
    const int32_t dynamicIndex = std::atoi(argv[4]);
    const uint32_t durationMs = uint32_t(std::atoi(argv[5]));
    const std::chrono::microseconds period(std::atoi(argv[6]));
    auto channel = TIntercomInterface::Create(argv[2]);
    if (!channel->IsMapped() || staticIndex >= channel->StaticTags.Count() ||
        dynamicIndex >= channel->DynamicTags.Count()) {
        std::fprintf(stderr, "plugin_exchange_peer: the block could not be opened\n");
        return 1;
    }
    // The dynamic value is stored as the section stores it (inside a write of the value
    // sequence, as the server's SetValue does), without the name search of SetValue, so that
    // both values change as often as possible.
    uint8_t* dynamicValue = torn::DynamicValueAddress(*channel, dynamicIndex);
    const uint32_t start = platform::GetTickCount();
    auto next = std::chrono::steady_clock::now();
    for (uint32_t round = 0;; ++round) {
        for (int i = 0; i < 1000; ++i) {
            const float value = (i & 1) != 0 ? torn::ValueA : torn::ValueB;
            channel->StaticTags.SetValue(staticIndex, value, 45000.0);
            {
                intercom::TValueWriteScope write(&channel->ValueSequence);
                intercom::StoreFloat32(dynamicValue, value);
            }
            next += period;
            while (period.count() > 0 && std::chrono::steady_clock::now() < next) {
            }
        }
        if (platform::TicksSince(start) > durationMs) {
            break;
        }
    }
    return 0;
}
