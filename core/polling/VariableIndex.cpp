// The routing index of the static tags.
#include "core/polling/VariableIndex.h"

#include "core/driver/Routing.h"
#include "core/errors/DriverError.h"
#include "core/intercom/IntercomInterface.h"
#include "core/polling/PollingMessages.h"
#include "core/polling/ServerRuntime.h"
#include "platform/AnsiText.h"
#include "platform/Ticks.h"

#include <atomic>
#include <charconv>
#include <memory>

namespace {

constexpr size_t ShortTextLength = 255;

// "PREFIX=" 255 " DEVICE=" 11 " ADDRESS=" 11 " STRADDRESS=" 255
constexpr size_t KeyCapacity = 7 + ShortTextLength + 8 + 11 + 9 + 11 + 12 + ShortTextLength;

// Strips bytes 0 to 32 (control characters and the space) from both ends. Bytes are compared as
// unsigned, so bytes above 127 are kept: " snmp1 \t" gives "snmp1".
std::string_view TrimmedView(std::string_view text) {
    while (!text.empty() && uint8_t(text.front()) <= 32) {
        text.remove_prefix(1);
    }
    while (!text.empty() && uint8_t(text.back()) <= 32) {
        text.remove_suffix(1);
    }
    return text;
}

// The key is written into a buffer on the caller's stack: look-ups run for every received value,
// and a formatted std::string per value would cost an allocation each.
class TKeyBuffer {
public:
    // The string address is only cut and upper-cased, not trimmed. For example, prefix "snmp1",
    // device 3, address 10 and string address "" give "PREFIX=SNMP1 DEVICE=3 ADDRESS=10
    // STRADDRESS=".
    TKeyBuffer(std::string_view prefix, int32_t device, int32_t address,
               std::string_view strAddress) {
        Append("PREFIX=");
        // The index holds prefixes as the plug-in binds them: trimmed and upper-cased. A device
        // configured with " snmp1 " still reaches the tags it was bound to.
        AppendUpper(TrimmedView(prefix).substr(0, ShortTextLength));
        Append(" DEVICE=");
        AppendNumber(device);
        Append(" ADDRESS=");
        AppendNumber(address);
        Append(" STRADDRESS=");
        AppendUpper(strAddress.substr(0, ShortTextLength));
    }
    std::string_view View() const { return {FText, FLength}; }

private:
    void Append(std::string_view text) {
        for (char c : text) {
            FText[FLength++] = c;
        }
    }
    void AppendUpper(std::string_view text) {
        for (char c : text) {
            FText[FLength++] = platform::AnsiUpperChar(c);
        }
    }
    void AppendNumber(int32_t value) {
        // An int32 takes at most 11 characters ("-2147483648"), the room KeyCapacity reserves for
        // each number, so to_chars always fits. FLength moves to the end of what it wrote.
        const auto result = std::to_chars(FText + FLength, FText + KeyCapacity, value);
        FLength = size_t(result.ptr - FText);
    }

    char FText[KeyCapacity];
    size_t FLength = 0;
};

int32_t CompareKeys(std::string_view a, std::string_view b) {
    // std::string_view compares as unsigned bytes (char_traits<char>::compare is memcmp).
    const int c = a.compare(b);
    // TSortedArray is given only the sign, as -1, 0 or 1, not the byte difference.
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// One counter for the whole process, so every index and every Build get a different stamp. The
// first is 1.
uint64_t NextStamp() {
    static std::atomic<uint64_t> last{0};
    return ++last;
}

TIntercomInterface* Channel() {
    TIntercomInterface* channel = ServerRuntime().Channel.load();
    // A channel that is installed but not mapped counts as absent, so every caller gives up the
    // same way.
    return channel != nullptr && channel->IsMapped() ? channel : nullptr;
}

} // namespace

std::string MakeTagKey(std::string_view prefix, int32_t device, int32_t address,
                       std::string_view strAddress) {
    return std::string(TKeyBuffer(prefix, device, address, strAddress).View());
}

TVariableIndex::TVariableIndex() : TSortedArray(1024), FStamp(NextStamp()) {}

TVariableIndex::~TVariableIndex() {
    // FreeAll deletes each entry through FreeItem.
    FreeAll();
}

void TVariableIndex::FreeItem(void* item) {
    delete static_cast<TTagIndexEntry*>(item);
}

int32_t TVariableIndex::Compare(void* key1, void* key2) {
    return CompareKeys(*static_cast<const std::string_view*>(key1),
                       *static_cast<const std::string_view*>(key2));
}

void* TVariableIndex::KeyOf(void* item) {
    return &static_cast<TTagIndexEntry*>(item)->KeyView;
}

bool TVariableIndex::Build() {
    // The stamp changes before anything else, even when Build then fails for want of a channel. A
    // TResolvedTag taken from the earlier contents then no longer matches Stamp().
    FStamp = NextStamp();
    FreeAll();
    TIntercomInterface* channel = Channel();
    if (channel == nullptr) {
        return false;
    }
    const int32_t count = channel->StaticTags.Count();
    TDMLVariable record;
    for (int32_t i = 0; i < count; ++i) {
        // An unreadable record is skipped, but i still advances, so StaticIndex is always the
        // record's position in the static section.
        if (!channel->StaticTags.GetRecord(i, record)) {
            continue;
        }
        // The entry is allocated before its routing is parsed; each continue frees it through the
        // unique_ptr.
        auto entry = std::make_unique<TTagIndexEntry>();
        if (!ParseRouting(platform::Trim(record.Info.Routing.Get()), entry->Prefix, entry->Device,
                          entry->StrAddress, entry->Address)) {
            continue;
        }
        // Cut before the key is made, so the stored Prefix and StrAddress hold the same text the
        // key was built from.
        entry->Prefix.resize(std::min(entry->Prefix.size(), ShortTextLength));
        entry->StrAddress.resize(std::min(entry->StrAddress.size(), ShortTextLength));
        entry->StaticIndex = i;
        entry->Invert = record.Info.Inverse.Get() != 0;
        entry->TypeCode = record.Info.TypeCode;
        entry->SetKey(MakeTagKey(entry->Prefix, entry->Device, entry->Address, entry->StrAddress));
        int32_t position = 0;
        // On a miss, Search gives the insertion point. Static positions ascend, so a duplicate key
        // always loses to the tag already indexed.
        if (Search(&entry->KeyView, position)) {
            continue; // the first tag with this routing address keeps it
        }
        // The array owns the entry from here on. KeyView points into the entry's own Key, which
        // stays put on the heap.
        AtInsert(position, entry.release());
    }
    return true;
}

TTagIndexEntry* TVariableIndex::Find(std::string_view prefix, int32_t device, int32_t address,
                                     std::string_view strAddress) {
    // The key is built on the stack, so a look-up allocates nothing.
    const TKeyBuffer buffer(prefix, device, address, strAddress);
    std::string_view key = buffer.View();
    int32_t position = 0;
    return Search(&key, position) ? Entry(position) : nullptr;
}

bool TVariableIndex::SetTagValue(std::string_view prefix, int32_t device, int32_t address,
                                 std::string_view strAddress, float value) {
    // Every call stamps its value with its own current time.
    return SetTagValue(prefix, device, address, strAddress, value, platform::Now());
}

bool TVariableIndex::SetTagValue(std::string_view prefix, int32_t device, int32_t address,
                                 std::string_view strAddress, float value, double time,
                                 bool tagUnits) {
    // Checked before the key is built, so calls against an empty or absent index cost almost
    // nothing.
    if (Channel() == nullptr || Count() == 0) {
        return false;
    }
    return SetEntryValue(Find(prefix, device, address, strAddress), value, time, tagUnits);
}

bool TVariableIndex::SetEntryValue(const TTagIndexEntry* entry, float value, double time,
                                   bool tagUnits) {
    TIntercomInterface* channel = Channel();
    if (channel == nullptr || Count() == 0) {
        return false;
    }
    if (entry == nullptr) {
        // An unindexed address is not an error: the value is dropped and the call reports success.
        return true;
    }
    float scale = 0;
    if (!channel->StaticTags.GetScale(entry->StaticIndex, scale)) {
        ServerRuntime().ReportText(-22, PollingMessages().TagInfoFailed);
        return false;
    }
    // Example: scale 10 and value 250 give 25. With Invert set, 25 then becomes 0 and 0 becomes 1.
    // tagUnits skips both steps.
    if (scale != 0 && !tagUnits) {
        value = value / scale;
    }
    if (entry->Invert && !tagUnits) {
        value = value == 0 ? 1.0f : 0.0f;
    }
    return channel->StaticTags.SetValue(entry->StaticIndex, value, time);
}

bool TVariableIndex::GetTagRecord(std::string_view prefix, int32_t device, int32_t address,
                                  std::string_view strAddress, TDMLVariable& record) {
    TIntercomInterface* channel = Channel();
    const TTagIndexEntry* entry = Find(prefix, device, address, strAddress);
    // Find runs even without a channel; its result is used only when a channel is present.
    return channel != nullptr && entry != nullptr &&
           channel->StaticTags.GetRecord(entry->StaticIndex, record);
}

bool TVariableIndex::TagAt(int32_t i, TTagRoute& route) {
    const TTagIndexEntry* entry = Entry(i);
    if (entry == nullptr) {
        return false;
    }
    // The strings are copied, so the route a device holds does not depend on the entry staying
    // alive.
    route.Prefix = entry->Prefix;
    route.Device = entry->Device;
    route.Address = entry->Address;
    route.StrAddress = entry->StrAddress;
    route.StaticIndex = entry->StaticIndex;
    route.TypeCode = entry->TypeCode;
    return true;
}

int32_t TVariableIndex::FindStaticIndex(std::string_view prefix, int32_t device, int32_t address,
                                        std::string_view strAddress) {
    const TTagIndexEntry* entry = Find(prefix, device, address, strAddress);
    return entry != nullptr ? entry->StaticIndex : -1;
}

TResolvedTag TVariableIndex::Resolve(std::string_view prefix, int32_t device, int32_t address,
                                     std::string_view strAddress) {
    const TKeyBuffer buffer(prefix, device, address, strAddress);
    std::string_view key = buffer.View();
    TResolvedTag resolved;
    resolved.Stamp = FStamp;
    int32_t position = 0;
    // When the key is absent, Position and StaticIndex keep TResolvedTag's defaults and only Stamp
    // is set.
    if (Search(&key, position)) {
        resolved.Position = position;
        resolved.StaticIndex = Entry(position)->StaticIndex;
    }
    return resolved;
}
