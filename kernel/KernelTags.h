// The kernel's tags as the host keeps them: its own table of descriptions and values, the
// Veddomir database the plug-in binds from, and the Ostrilax table the server reads. A value
// set here reaches all three.
#pragma once

#include "kernel/KernelTagTable.h"

#include "core/intercom/VariableInfo.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class TKernelTags {
public:
    ~TKernelTags();

    // Loads Veddomir with the descriptions and publishes them with their values. False (with a
    // message) when the table cannot be published: another kernel of this instance holds it.
    bool Load(std::vector<TVariableInfo> tags, std::string& error);

    // Every tag, in the database's order.
    const std::vector<TVariableInfo>& All() const { return FTags; }

    // Null when there is no such tag. Names compare without regard to letter case, in the
    // kernel's code page.
    const TVariableInfo* FindById(int32_t id) const;
    const TVariableInfo* FindByName(const std::string& ansiName) const;

    // Sets the value in the host's table, in Veddomir and in the published table; false when
    // there is no tag with this id.
    bool SetValue(int32_t id, float value);

private:
    std::vector<TVariableInfo> FTags;
    std::unordered_map<int32_t, size_t> FById;
    std::unordered_map<std::string, size_t> FByName; // upper-case names
    std::unique_ptr<TKernelTagPublisher> FPublished;
};
