// The kernel host's tags.
#include "kernel/KernelTags.h"

#include "kernel/Veddomir.h"

#include "platform/AnsiText.h"

// Load calls VeddomirLoad only after publishing succeeds, so a non-null FPublished means Veddomir
// was loaded and must be cleared.
TKernelTags::~TKernelTags() {
    if (FPublished != nullptr)
        VeddomirLoad(nullptr, 0);
}

bool TKernelTags::Load(std::vector<TVariableInfo> tags, std::string& error) {
    // Create gives null when another kernel's table already exists. In that case nothing in this
    // object changes.
    FPublished = TKernelTagPublisher::Create(int32_t(tags.size()) + 1);
    if (FPublished == nullptr) {
        error = "another kernel of this instance is running (its tag table exists)";
        return false;
    }
    FTags = std::move(tags);
    FById.clear();
    FByName.clear();
    for (size_t i = 0; i < FTags.size(); ++i) {
        const TVariableInfo& tag = FTags[i];
        // The first of two tags with one id or name is the one found, as in Veddomir.
        FById.emplace(tag.Id.Get(), i);
        FByName.emplace(platform::AnsiUpperCase(tag.TagName.Get()), i);
        FPublished->AddTag(tag.TagName.Get(), tag.Id.Get(), tag.Value.Get());
    }
    VeddomirLoad(FTags.data(), int32_t(FTags.size()));
    return true;
}

const TVariableInfo* TKernelTags::FindById(int32_t id) const {
    const auto it = FById.find(id);
    return it == FById.end() ? nullptr : &FTags[it->second];
}

const TVariableInfo* TKernelTags::FindByName(const std::string& ansiName) const {
    const auto it = FByName.find(platform::AnsiUpperCase(ansiName));
    return it == FByName.end() ? nullptr : &FTags[it->second];
}

// Unlike FindById, this updates every tag with the id, duplicates included. Veddomir and the
// published table are told only when at least one tag matched.
bool TKernelTags::SetValue(int32_t id, float value) {
    bool found = false;
    for (TVariableInfo& tag : FTags) {
        if (tag.Id.Get() == id) {
            tag.Value.Set(value);
            found = true;
        }
    }
    if (found) {
        VeddomirSetValue(id, value);
        if (FPublished != nullptr)
            FPublished->SetValue(id, value);
    }
    return found;
}
