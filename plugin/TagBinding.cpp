// Binding of the kernel's variables by routing prefix, the id index, and the dynamic tags'
// resolution and exchange.
#include "plugin/TagBinding.h"

#include "plugin/PluginTexts.h"
#include "plugin/ReceivedBuffer.h"

#include "core/driver/DeviceList.h"
#include "core/driver/Routing.h"
#include "core/errors/DriverError.h"
#include "core/intercom/DynamicTags.h"
#include "platform/AnsiText.h"

#include <bit>
#include <cmath>
#include <exception>
#include <string_view>

namespace {

// The text with its first "%s" replaced by argument.
std::string Format(const std::string& text, const std::string& argument) {
    std::string result = text;
    const size_t at = result.find("%s");
    if (at != std::string::npos) {
        result.replace(at, 2, argument);
    }
    return result;
}

// Byte-wise comparison of two texts (bytes as unsigned), as -1, 0 or 1.
int32_t CompareBytes(const std::string& a, const std::string& b) {
    // std::string::compare orders char as unsigned bytes, and a text that is a prefix of the other
    // sorts first. The result is folded to -1, 0 or 1 for the sorted array's Compare.
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The prefix as the table stores it: trimmed, upper case, at most 255 characters.
std::string NormalPrefix(const std::string& prefix) {
    // The text is trimmed before it is upper-cased and cut, so "  plc " becomes "PLC". That is the
    // exact, case-sensitive name FindRoutingDomain looks for.
    std::string result = platform::AnsiUpperCase(platform::Trim(prefix));
    if (result.size() > intercom::ShortStringMaxLength) {
        result.resize(intercom::ShortStringMaxLength);
    }
    return result;
}

} // namespace

// ---- TBoundTag --------------------------------------------------------------------------------

void TBoundTag::SetRouting(const std::string& prefix, int32_t deviceAddress, int32_t address,
                           const std::string& segment) {
    // The key is built from what the block holds after Set, so it agrees with the stored routing.
    // For example, "PLC", 3, 40, "DB1" gives the key "PLC:3:40:DB1".
    Routing.Prefix.Set(prefix);
    Routing.DeviceAddress.Set(deviceAddress);
    Routing.Address.Set(address);
    Routing.Segment.Set(segment);
    Key = Routing.Prefix.Get() + ":" + std::to_string(deviceAddress) + ":" +
          std::to_string(address) + ":" + Routing.Segment.Get();
}

// ---- TIdIndexList -----------------------------------------------------------------------------

int32_t TIdIndexList::Compare(void* key1, void* key2) {
    // Pairs are ordered by Id alone, and Index plays no part. A search therefore finds the pair of
    // an id whatever position it indexes.
    const int32_t a = static_cast<TPair*>(key1)->Id;
    const int32_t b = static_cast<TPair*>(key2)->Id;
    return a < b ? -1 : (a > b ? 1 : 0);
}

bool TIdIndexList::Add(int32_t id, int32_t index) {
    // The key on the stack serves only the search. On a miss, position is where an insert keeps
    // the ascending order. The heap copy then belongs to the list, and FreeItem deletes it.
    TPair key{id, index};
    int32_t position = 0;
    if (Search(&key, position)) {
        return false;
    }
    AtInsert(position, new TPair{id, index});
    return true;
}

int32_t TIdIndexList::Find(int32_t id) {
    // The -1 in the key is never compared; only Id counts.
    TPair key{id, -1};
    int32_t position = 0;
    return Search(&key, position) ? Pair(position)->Index : -1;
}

// ---- TDRVVariableList -------------------------------------------------------------------------

TDRVVariableList::TDRVVariableList(TDriverErrorClass* reporter)
    : IdIndex(std::make_unique<TIdIndexList>()), FReporter(reporter) {}

TDRVVariableList::~TDRVVariableList() {
    FreeAll();
}

void TDRVVariableList::FreeItem(void* item) {
    // Entries are the TBoundTag objects BindPrefix allocated and released into the list.
    delete static_cast<TBoundTag*>(item);
}

int32_t TDRVVariableList::Compare(void* key1, void* key2) {
    // Entries are ordered by the routing key, so two variables with the same routing collide.
    return CompareBytes(static_cast<TBoundTag*>(key1)->Key, static_cast<TBoundTag*>(key2)->Key);
}

bool TDRVVariableList::BindPrefix(const std::string& prefixText) {
    const std::string prefix = NormalPrefix(prefixText);
    if (prefix.empty()) {
        return false;
    }
    // FindRoutingDomain fills the domain's id and variable count.
    TRoutingDomainInfo domain{};
    if (!FindRoutingDomain(prefix, domain)) {
        return false;
    }
    const int32_t domainId = domain.DomainId.Get();
    const int32_t variableCount = domain.VariableCount.Get();
    for (int32_t index = 0; index < variableCount; ++index) {
        TVariableInfo info{};
        // A failed listing ends the whole prefix with false. Variables already bound from this
        // domain stay in the table.
        if (VLGetVariableInfoByDomainId(domainId, index, &info) < 0) {
            return false;
        }
        std::string parsedPrefix;
        std::string segment;
        int32_t deviceAddress = -1;
        int32_t address = -1;
        const bool parsed =
            ParseRouting(info.Routing.Get(), parsedPrefix, deviceAddress, segment, address);
        // The prefix is checked before the parse result, so only a variable of this prefix whose
        // routing fails to parse is reported (-25). Others are skipped silently.
        if (parsedPrefix != prefix) {
            continue; // another domain's variable, or one whose prefix could not be read
        }
        if (!parsed) {
            if (FReporter != nullptr) {
                FReporter->ReportText(-25, Format(PluginTexts().RoutingError, info.TagName.Get()));
            }
            continue;
        }
        // The tag is held by unique_ptr so that a duplicate skipped by continue is freed.
        auto tag = std::make_unique<TBoundTag>();
        tag->Id = info.Id.Get();
        tag->TagName = info.TagName.Get();
        tag->SetRouting(prefix, deviceAddress, address, segment);
        int32_t position = 0;
        // A hit means another variable has the same key. The first one bound keeps the place, and
        // both tag names are reported with -2.
        if (Search(tag.get(), position)) {
            if (FReporter != nullptr) {
                FReporter->ReportText(-2, FReporter->GetErrorText(-2, tag->Id) + " ( " +
                                              tag->TagName + "/" + Tag(position)->TagName + " )");
            }
            continue;
        }
        // The list owns the entry from here on.
        AtInsert(position, tag.release());
    }
    return true;
}

TBoundTag* TDRVVariableList::FindById(int32_t id) const {
    // Positions in IdIndex are valid only since the last RebuildIdIndex. The range check keeps an
    // index that is out of range from reaching Tag.
    const int32_t index = IdIndex->Find(id);
    return index >= 0 && index < Count() ? Tag(index) : nullptr;
}

void TDRVVariableList::RebuildIdIndex() {
    // Add refuses an id already present, so for a repeated id the entry with the lowest key wins.
    IdIndex->FreeAll();
    for (int32_t index = 0; index < Count(); ++index) {
        IdIndex->Add(Tag(index)->Id, index);
    }
}

// ---- binding ------------------------------------------------------------------------------------

bool FindRoutingDomain(const std::string& name, TRoutingDomainInfo& info) {
    const int32_t count = VLGetRoutingDomainNum();
    for (int32_t index = 0; index < count; ++index) {
        // Each domain is read into a zeroed record whose Size is set for the call. On false, info
        // keeps whatever the last call left in it.
        info = TRoutingDomainInfo{};
        info.Size.Set(int32_t(sizeof(TRoutingDomainInfo)));
        if (VLGetRoutingDomainInfo(index, &info) == VeddomirOk && info.DomainName.Get() == name) {
            return true;
        }
    }
    return false;
}

bool BindDevicePrefixes(const TDeviceList& devices, TDRVVariableList& tags,
                        TDriverErrorClass* reporter, std::string& prefixList) {
    // The list is built of ":P:" entries so that a duplicate prefix can be found by substring. For
    // example, devices A, B, A give ":A::B:" and then "A::B:".
    prefixList.clear();
    bool result = true;
    for (int32_t index = 0; index < devices.Count(); ++index) {
        const TDevice* device = devices.Device(index);
        if (device == nullptr) {
            continue;
        }
        // The prefix is only upper-cased here; BindPrefix trims it too.
        const std::string prefix = platform::AnsiUpperCase(device->RoutingPrefix);
        if (prefix.empty()) {
            if (reporter != nullptr) {
                reporter->ReportText(-3, PluginTexts().EmptyOrUnknownPrefix);
            }
            continue;
        }
        const std::string entry = ":" + prefix + ":";
        if (prefixList.find(entry) != std::string::npos) {
            continue;
        }
        // BindPrefix comes first in the expression, so every prefix is bound even after an earlier
        // failure made result false.
        result = tags.BindPrefix(prefix) && result;
        prefixList += entry;
    }
    // Indexing waits until all inserts are done, because each insert shifts the positions of later
    // entries.
    tags.RebuildIdIndex();
    if (!prefixList.empty()) {
        prefixList.erase(0, 1);
    }
    return result;
}

// ---- TDynamicTagList ----------------------------------------------------------------------------

TDynamicTagList::TDynamicTagList(TDriverErrorClass* reporter) : FReporter(reporter) {}

TDynamicTagList::~TDynamicTagList() {
    FreeAll();
}

void TDynamicTagList::FreeItem(void* item) {
    delete static_cast<TDynamicTagItem*>(item);
}

int32_t TDynamicTagList::Compare(void* key1, void* key2) {
    return CompareBytes(static_cast<TDynamicTagItem*>(key1)->Name,
                        static_cast<TDynamicTagItem*>(key2)->Name);
}

TDynamicTagItem* TDynamicTagList::Find(const std::string& name) {
    // The item on the stack is used only as a search key.
    TDynamicTagItem key;
    key.Name = name;
    int32_t position = 0;
    return Search(&key, position) ? Item(position) : nullptr;
}

void TDynamicTagList::ReportText(int32_t code, const std::string& text) const {
    if (FReporter != nullptr) {
        FReporter->ReportText(code, text);
    }
}

void TDynamicTagList::ResolveAll(TDynemicVariablesList& section) {
    const int32_t count = section.Count();
    for (int32_t index = 0; index < count; ++index) {
        TDynamicVariable record{};
        if (!section.GetRecord(index, record)) {
            ReportText(0, PluginTexts().DynamicNotFound);
            continue;
        }
        const std::string name = record.Name.Get();
        // Only records that are still unresolved and have a name are looked up. Resolved ones, and
        // ones already marked unknown, are skipped, so each name is asked about once.
        if (record.Info.Id.Get() != DynamicIdUnresolved || name.empty()) {
            continue;
        }
        try {
            int32_t unused = 0;
            if (VLGetVariableInfoByName(name.c_str(), &unused, &record.Info) != VeddomirOk) {
                // The unknown id is written back so that later passes skip the record. Exchange
                // never sends it, because the id is negative.
                record.Info.Id.Set(DynamicIdUnknown);
                section.PutRecord(index, record);
                ReportText(0, Format(PluginTexts().UnknownDynamic, name));
            } else if (!section.PutRecord(index, record)) {
                ReportText(0, PluginTexts().DynamicInternal);
            }
        } catch (const std::exception& e) {
            // An exception is reported with the tag's name, and the remaining records are still
            // resolved.
            ReportText(-1, "DLM::TagName=" + name + " " + e.what());
        }
    }
}

bool TDynamicTagList::Exchange(TDynemicVariablesList& section, TReceivedBuffer& buffer) {
    const int32_t count = section.Count();
    for (int32_t index = 0; index < count; ++index) {
        TDynamicVariable record{};
        if (!section.GetRecord(index, record)) {
            ReportText(0, PluginTexts().DynamicNotFound);
            continue;
        }
        const int32_t id = record.Info.Id.Get();
        // Records with a negative id (unresolved or unknown) are never sent.
        if (id < 0) {
            continue;
        }
        TDynamicTagItem key;
        key.Name = record.Name.Get();
        int32_t position = 0;
        // On a miss, position is the insertion point used below. Nothing is inserted between here
        // and AtInsert, so it stays valid.
        const bool known = Search(&key, position);
        // Bit for bit what was sent: unchanged (a value read half old and half new never is).
        if (known && std::bit_cast<uint32_t>(record.Value.Get()) ==
                         std::bit_cast<uint32_t>(Item(position)->Value)) {
            continue;
        }
        // The server may be writing Value and Time this very moment: take them only once they
        // hold still, else on the next cycle.
        float value = 0;
        double time = 0;
        // If either value is not stable yet, the record is skipped and taken up again on the next
        // call.
        if (!section.GetStableValue(index, value) || !section.GetStableTime(index, time)) {
            continue;
        }
        if (!known) {
            // Remembered only once queued, so that a value that could not be queued is tried
            // again on the next cycle.
            if (buffer.Put(id, value)) {
                AtInsert(position, new TDynamicTagItem{key.Name, id, value, time});
            }
            continue;
        }
        TDynamicTagItem* item = Item(position);
        // The dead-band rule works like this: with 10.0 last sent and a dead band of 0.5, the
        // value 10.4 is held and 10.6 is queued. With a dead band of 0, -0.0 after 0.0 differs in
        // bits but gives a difference of 0, so it is not queued.
        const float difference = std::fabs(value - item->Value);
        if (difference >= record.Info.DeadBand.Get() && difference > 0) {
            // The item keeps the old value when the change could not be queued, so the change
            // goes to the kernel on a later cycle instead of being lost.
            if (buffer.Put(id, value)) {
                item->Value = value;
                item->Time = time;
            }
        }
    }
    return true;
}

bool TDynamicTagList::FlushAll(TDynemicVariablesList& section, TReceivedBuffer& buffer) {
    const int32_t count = section.Count();
    for (int32_t index = 0; index < count; ++index) {
        TDynamicVariable record{};
        // The remembered items are neither consulted nor updated here. Put's result is ignored, so
        // a value that could not be queued is not retried by this pass.
        if (!section.GetRecord(index, record) || record.Info.Id.Get() < 0) {
            continue;
        }
        float value = 0;
        if (section.GetStableValue(index, value)) {
            buffer.Put(record.Info.Id.Get(), value);
        }
    }
    return true;
}
