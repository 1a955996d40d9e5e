// A shared block in memory for the benchmarks: count static tags, tag i with id i and name
// "TAG<i>", the rest of its description filled by the caller.
#pragma once

#include "core/intercom/IntercomInterface.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TBenchBlock {
public:
    TBenchBlock(int32_t count, const std::function<void(int32_t, TVariableInfo&)>& describe)
        : Memory(BlockSize(count)) {
        Channel = TIntercomInterface::OverMemory(Memory.data(), Memory.size(),
                                                 TIntercomInterface::TAttachMode::Create, count);
        for (int32_t i = 0; i < count; ++i) {
            TVariableInfo info;
            std::memset(&info, 0, sizeof(info));
            info.Id.Set(i);
            info.TagName.Set("TAG" + std::to_string(i));
            describe(i, info);
            Channel->StaticTags.Add(info);
        }
    }

    std::vector<uint8_t> Memory;
    std::unique_ptr<TIntercomInterface> Channel;
};
