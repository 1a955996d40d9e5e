// Veddomir: the kernel's variable database as the host loaded it, grouped into routing domains.
#include "kernel/Veddomir.h"

#include "kernel/TagDatabase.h"
#include "kernel/VeddomirDatabase.h"

#include "platform/AnsiText.h"

#include <mutex>
#include <string>
#include <vector>

namespace {

// A routing domain: Name is the upper-case routing prefix, and Variables holds positions into
// TDatabase::Variables, so it is only meaningful together with the Variables vector it was built
// from; VeddomirLoad rebuilds both under the same lock.
struct TDomain {
    std::string Name;
    std::vector<size_t> Variables; // positions in TDatabase::Variables
};

// One mutex guards both vectors, and every entry point below holds it for its whole call, so a
// reader never sees domains from one load and variables from another.
struct TDatabase {
    std::mutex Lock;
    std::vector<TVariableInfo> Variables;
    std::vector<TDomain> Domains; // domain i has the id i + 1
};

// A function-local static, built on first use (thread-safe in C++11 and later) and shared by every
// call; empty until the host calls VeddomirLoad.
TDatabase& Database() {
    static TDatabase database;
    return database;
}

// The host's report handler; its lock is held while the handler runs.
struct TReportSink {
    std::mutex Lock;
    TVeddomirReportHandler Handler = nullptr;
    void* Context = nullptr;
};

TReportSink& ReportSink() {
    static TReportSink sink;
    return sink;
}

} // namespace

extern "C" {

// The count of distinct non-empty routing prefixes from the last load; 0 before any load.
int32_t VLGetRoutingDomainNum() {
    TDatabase& db = Database();
    std::lock_guard lock(db.Lock);
    return int32_t(db.Domains.size());
}

// Size is checked before the lock is taken. The index is zero-based but the reported id is
// one-based: index 0 gives DomainId 1, matching the numbering VLGetVariableInfoByDomainId expects.
int32_t VLGetRoutingDomainInfo(int32_t index, TRoutingDomainInfo* info) {
    if (info == nullptr || info->Size.Get() != int32_t(sizeof(TRoutingDomainInfo))) {
        return VeddomirBadArgument;
    }
    TDatabase& db = Database();
    std::lock_guard lock(db.Lock);
    if (index < 0 || size_t(index) >= db.Domains.size()) {
        return VeddomirBadArgument;
    }
    const TDomain& domain = db.Domains[size_t(index)];
    info->DomainId.Set(index + 1);
    info->DomainName.Set(domain.Name);
    info->VariableCount.Set(int32_t(domain.Variables.size()));
    return VeddomirOk;
}

int32_t VLGetVariableInfoByDomainId(int32_t domainId, int32_t index, TVariableInfo* info) {
    if (info == nullptr) {
        return VeddomirBadArgument;
    }
    TDatabase& db = Database();
    std::lock_guard lock(db.Lock);
    // An unknown domain id is NotFound, while a bad index inside a known domain is BadArgument.
    if (domainId < 1 || size_t(domainId) > db.Domains.size()) {
        return VeddomirNotFound;
    }
    const TDomain& domain = db.Domains[size_t(domainId) - 1];
    if (index < 0 || size_t(index) >= domain.Variables.size()) {
        return VeddomirBadArgument;
    }
    *info = db.Variables[domain.Variables[size_t(index)]];
    return VeddomirOk;
}

// Linear search, first match in database order; *value receives 0, not the variable's Value field.
int32_t VLGetVariableInfoById(int32_t id, int32_t* value, TVariableInfo* info) {
    if (info == nullptr) {
        return VeddomirBadArgument;
    }
    TDatabase& db = Database();
    std::lock_guard lock(db.Lock);
    for (const TVariableInfo& variable : db.Variables) {
        if (variable.Id.Get() == id) {
            *info = variable;
            if (value != nullptr) {
                *value = 0;
            }
            return VeddomirOk;
        }
    }
    return VeddomirNotFound;
}

int32_t VLGetVariableInfoByName(const char* name, int32_t* value, TVariableInfo* info) {
    if (name == nullptr || info == nullptr) {
        return VeddomirBadArgument;
    }
    // Tag names are compared without regard to letter case, as the kernel's are.
    const std::string wanted = platform::AnsiUpperCase(name);
    TDatabase& db = Database();
    std::lock_guard lock(db.Lock);
    for (const TVariableInfo& variable : db.Variables) {
        if (platform::AnsiUpperCase(variable.TagName.Get()) == wanted) {
            *info = variable;
            if (value != nullptr) {
                *value = 0;
            }
            return VeddomirOk;
        }
    }
    return VeddomirNotFound;
}

void VeddomirLoad(const TVariableInfo* infos, int32_t count) {
    TDatabase& db = Database();
    std::lock_guard lock(db.Lock);
    // Cleared before the arguments are checked, so a null pointer or a count of 0 or less leaves
    // an empty database.
    db.Variables.clear();
    db.Domains.clear();
    if (infos == nullptr || count <= 0) {
        return;
    }
    db.Variables.assign(infos, infos + count);
    for (size_t i = 0; i < db.Variables.size(); ++i) {
        const std::string name = RoutingPrefixOf(db.Variables[i].Routing.Get());
        // A variable without a prefix stays in Variables (found by id, by name and in the picker)
        // but belongs to no domain.
        if (name.empty()) {
            continue;
        }
        TDomain* domain = nullptr;
        // Linear lookup over the domains found so far, so domains keep first-occurrence order.
        for (TDomain& existing : db.Domains) {
            if (existing.Name == name) {
                domain = &existing;
                break;
            }
        }
        if (domain == nullptr) {
            // emplace_back may move the other domains, so the pointer is taken from its result and
            // used before the next insertion.
            domain = &db.Domains.emplace_back(TDomain{name, {}});
        }
        domain->Variables.push_back(i);
    }
}

// Every variable with this id is updated, not only the first, since VeddomirLoad does not reject
// duplicate ids; true when at least one matched.
bool VeddomirSetValue(int32_t id, float value) {
    TDatabase& db = Database();
    std::lock_guard lock(db.Lock);
    bool found = false;
    for (TVariableInfo& variable : db.Variables) {
        if (variable.Id.Get() == id) {
            variable.Value.Set(value);
            found = true;
        }
    }
    return found;
}

// The handler runs with the sink lock held. That is what lets VeddomirSetReportHandler wait out a
// running handler, and also why a handler must not call VLReport or VeddomirSetReportHandler
// itself.
void VLReport(int32_t code, const char* text) {
    TReportSink& sink = ReportSink();
    std::lock_guard lock(sink.Lock);
    if (sink.Handler != nullptr) {
        sink.Handler(sink.Context, code, text != nullptr ? text : "");
    }
}

void VeddomirSetReportHandler(TVeddomirReportHandler handler, void* context) {
    TReportSink& sink = ReportSink();
    std::lock_guard lock(sink.Lock);
    sink.Handler = handler;
    sink.Context = context;
}

} // extern "C"

// Copied under the lock so the picker can use the snapshot after it is released, even if the host
// reloads meanwhile.
std::vector<TVariableInfo> VeddomirVariables() {
    TDatabase& db = Database();
    std::lock_guard lock(db.Lock);
    return db.Variables;
}
