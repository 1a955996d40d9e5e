// The plug-in's tables of kernel tags: the bound static tags (by routing address, with an index
// by kernel id for the kernel's commands) and the dynamic tags with what was last sent of each.
#pragma once

#include "core/collections/Collections.h"
#include "core/intercom/LittleEndian.h"
#include "kernel/Veddomir.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class TDeviceList;
class TDriverErrorClass;
class TDynemicVariablesList;
class TReceivedBuffer;

// The routing of a bound tag, copied as one block into a command record at offset 4:
// Offset  Width  Field          Meaning
//      0    256  Prefix         short string: routing prefix, upper case
//    256      4  DeviceAddress  int32 device address from the routing string
//    260      4  Address        int32 data address from the routing string
//    264    256  Segment        short string: string address from the routing string
//    520                        (size)
struct TRoutingBlock {
    intercom::TShortString Prefix;
    intercom::TLeInt32 DeviceAddress;
    intercom::TLeInt32 Address;
    intercom::TShortString Segment;
};

static_assert(sizeof(TRoutingBlock) == 520);
static_assert(alignof(TRoutingBlock) == 1);
static_assert(offsetof(TRoutingBlock, Prefix) == 0);
static_assert(offsetof(TRoutingBlock, DeviceAddress) == 256);
static_assert(offsetof(TRoutingBlock, Address) == 260);
static_assert(offsetof(TRoutingBlock, Segment) == 264);

// One bound kernel variable.
struct TBoundTag {
    int32_t Id = 0;
    TRoutingBlock Routing{};
    std::string TagName;
    // Prefix:DeviceAddress:Address:Segment, the table's order; set when the entry is made.
    std::string Key;

    std::string Prefix() const { return Routing.Prefix.Get(); }
    int32_t DeviceAddress() const { return Routing.DeviceAddress.Get(); }
    int32_t Address() const { return Routing.Address.Get(); }
    std::string Segment() const { return Routing.Segment.Get(); }

    // Fills the routing block (texts cut to 255 characters) and the key.
    void SetRouting(const std::string& prefix, int32_t deviceAddress, int32_t address,
                    const std::string& segment);
};

// Kernel id → position in the bound-tag table; one pair per distinct id, ascending by id.
class TIdIndexList : public TSortedArray {
public:
    struct TPair {
        int32_t Id;
        int32_t Index;
    };

    ~TIdIndexList() override { FreeAll(); }
    void FreeItem(void* item) override { delete static_cast<TPair*>(item); }
    int32_t Compare(void* key1, void* key2) override;

    // False (nothing added) when the id is already indexed.
    bool Add(int32_t id, int32_t index);
    // The position indexed for id, or -1.
    int32_t Find(int32_t id);
    TPair* Pair(int32_t index) const { return static_cast<TPair*>(At(index)); }
};

// The bound static tags, ordered by key (case-sensitive, byte by byte); a key is present once.
// Filled on the kernel's thread during initialisation; afterwards only read (FindById under the
// command buffer's lock).
class TDRVVariableList : public TSortedArray {
public:
    explicit TDRVVariableList(TDriverErrorClass* reporter); // reporter may be null
    ~TDRVVariableList() override;

    void FreeItem(void* item) override;
    int32_t Compare(void* key1, void* key2) override;

    // Binds every kernel variable of the routing domain named by the trimmed, upper-cased
    // prefix whose routing string parses with that prefix. False for an empty prefix, a prefix
    // without a routing domain, or a listing the kernel broke off.
    bool BindPrefix(const std::string& prefix);
    // The entry of a kernel id through IdIndex; null when not bound.
    TBoundTag* FindById(int32_t id) const;
    // Indexes every entry in table order; an id met again later is not indexed.
    void RebuildIdIndex();
    TBoundTag* Tag(int32_t index) const { return static_cast<TBoundTag*>(At(index)); }

    std::unique_ptr<TIdIndexList> IdIndex;

private:
    TDriverErrorClass* FReporter;
};

// The kernel's routing domain of this name (case-sensitive); false when there is none.
bool FindRoutingDomain(const std::string& name, TRoutingDomainInfo& info);

// Binds every device's routing prefix once, in device order, and rebuilds the id index.
// prefixList receives the PrefixList text (prefixes A and B give "A::B:"). False when a prefix
// could not be bound (the others are bound all the same).
bool BindDevicePrefixes(const TDeviceList& devices, TDRVVariableList& tags,
                        TDriverErrorClass* reporter, std::string& prefixList);

// One dynamic tag as last sent to the kernel.
struct TDynamicTagItem {
    std::string Name; // as stored in the shared section
    int32_t Id = -1;
    float Value = 0;
    double Time = 0;
};

// The dynamic tags sent to the kernel, ordered by name (case-sensitive, byte by byte). Used by
// the driver thread only, after ResolveAll on the kernel's thread during initialisation.
class TDynamicTagList : public TSortedArray {
public:
    explicit TDynamicTagList(TDriverErrorClass* reporter); // reporter may be null
    ~TDynamicTagList() override;

    void FreeItem(void* item) override;
    int32_t Compare(void* key1, void* key2) override;

    // Resolves the kernel description of every shared dynamic record not yet resolved; a name
    // the kernel does not know gets the id -100 and is never sent.
    void ResolveAll(TDynemicVariablesList& section);
    // Queues every resolved dynamic value that changed by at least its dead band (and by more
    // than 0) since it was last queued; a value that could not be queued is tried again on the
    // next call. True.
    bool Exchange(TDynemicVariablesList& section, TReceivedBuffer& buffer);
    // Queues every resolved dynamic value once. True.
    bool FlushAll(TDynemicVariablesList& section, TReceivedBuffer& buffer);

    TDynamicTagItem* Item(int32_t index) const { return static_cast<TDynamicTagItem*>(At(index)); }
    // The item of this name, or null.
    TDynamicTagItem* Find(const std::string& name);

private:
    void ReportText(int32_t code, const std::string& text) const;

    TDriverErrorClass* FReporter;
};
