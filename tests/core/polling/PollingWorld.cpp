// Test doubles for the polling framework.
#include "tests/core/polling/PollingWorld.h"

#include "core/intercom/VariableInfo.h"
#include "platform/AnsiText.h"
#include "platform/Process.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {
// Runs once during static initialization, before any test, giving this process its own instance
// name ("t" plus the process id) and overwriting any inherited value; the lambda's result is true
// only when setenv succeeds.
const bool InstanceSet = [] {
    const std::string instance = "t" + std::to_string(platform::GetCurrentProcessId());
    return setenv("VANTORELIX_INSTANCE", instance.c_str(), 1) == 0;
}();
} // namespace

// Reports the outcome of that one setenv call; nothing is set again here.
bool OwnInstance() {
    return InstanceSet;
}

// Splits only on CRLF pairs, so a lone "\n" stays inside a line. Empty text gives no lines, but a
// trailing CRLF gives a final empty one: "a\r\nb" yields {"a", "b"}, while "a\r\n" yields {"a",
// ""}.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    if (text.empty()) {
        return lines;
    }
    size_t start = 0;
    for (;;) {
        const size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        // Skips both bytes of the separator so the next search starts at the next line.
        start = end + 2;
    }
}

std::string Ansi(const char* utf8) {
    return platform::Utf8ToAnsi(utf8);
}

// Records the report under the lock, because several polling threads may report at once; it does
// not pass the report on to the base class.
void TRecordingReporter::ReportText(int32_t code, std::string_view text) {
    std::lock_guard<std::mutex> lock(FMutex);
    FReports.emplace_back(code, std::string(text));
}

// Returns a copy taken under the lock, so the caller can inspect it while threads keep reporting.
std::vector<std::pair<int32_t, std::string>> TRecordingReporter::Reports() const {
    std::lock_guard<std::mutex> lock(FMutex);
    return FReports;
}

int32_t TRecordingReporter::CountOf(int32_t code) const {
    std::lock_guard<std::mutex> lock(FMutex);
    int32_t count = 0;
    for (const auto& report : FReports) {
        count += report.first == code ? 1 : 0;
    }
    return count;
}

// Memory is declared before Channel, so the buffer exists before the channel is laid over it and
// is destroyed after it. The same capacity, tags plus spare, sizes both the buffer and the
// channel.
TTestBlock::TTestBlock(const std::vector<TTagSpec>& tags, int32_t spare)
    : Memory(BlockSize(int32_t(tags.size()) + spare)) {
    const int32_t capacity = int32_t(tags.size()) + spare;
    Channel = TIntercomInterface::OverMemory(Memory.data(), Memory.size(),
                                             TIntercomInterface::TAttachMode::Create, capacity);
    // Static tags get consecutive ids in the order given: three tags become 100, 101 and 102.
    int32_t id = 100;
    for (const TTagSpec& tag : tags) {
        TVariableInfo info;
        // Zeroes every field that the lines below leave unset.
        std::memset(&info, 0, sizeof(info));
        info.Id.Set(id++);
        info.TagName.Set(tag.Name);
        info.Routing.Set(tag.Routing);
        info.Scale.Set(tag.Scale);
        info.Inverse.Set(tag.Invert ? 1 : 0);
        info.TypeCode = tag.TypeCode;
        info.Bound1.Set(tag.Bound1);
        info.Bound2.Set(tag.Bound2);
        info.Value.Set(-1);
        Channel->StaticTags.Add(info);
    }
    Reporter = std::make_unique<TRecordingReporter>(Channel.get());
    // Clearing first drops whatever an earlier test left installed; the destructor clears again,
    // so only one block is installed at a time.
    TServerRuntime& runtime = ServerRuntime();
    runtime.Clear();
    runtime.Channel = Channel.get();
    runtime.ErrorReporter = Reporter.get();
}

TTestBlock::~TTestBlock() {
    ServerRuntime().Clear();
}

void TTestBlock::AddDynamicTag(const std::string& name) {
    // A new dynamic tag starts with a NaN value, so a test can tell "registered but never written"
    // from a real reading.
    Channel->DynamicTags.SetValue(name, false, std::numeric_limits<float>::quiet_NaN(), 0);
}

// The name is trimmed and upper-cased before the linear scan, so " temp " matches a stored "TEMP";
// NaN when no record matches.
float TTestBlock::DynamicValue(const std::string& name) const {
    TDynamicVariable record;
    const std::string wanted = platform::AnsiUpperCase(platform::Trim(name));
    for (int32_t i = 0; i < Channel->DynamicTags.Count(); ++i) {
        if (Channel->DynamicTags.GetRecord(i, record) && record.Name.Get() == wanted) {
            return record.Value.Get();
        }
    }
    return std::numeric_limits<float>::quiet_NaN();
}

// NaN when the channel has no record at this index.
float TTestBlock::StaticValue(int32_t index) const {
    TDMLVariable record;
    return Channel->StaticTags.GetRecord(index, record) ? record.Value.Get()
                                                        : std::numeric_limits<float>::quiet_NaN();
}

// Replacing the pointer destroys any earlier index, and the runtime is pointed at the new one
// straight after, so it never keeps the old pointer past this call.
void TTestBlock::BuildIndex() {
    Index = std::make_unique<TVariableIndex>();
    Index->Build();
    ServerRuntime().VariableIndex = Index.get();
}

// Every attempt is counted, failed or not; OpenFails alone decides whether the connection ends up
// open.
void TFakeConnection::Open(TTerminalDataClass* terminal) {
    ++FLink->Opens;
    FOpen = !FLink->OpenFails;
    if (terminal != nullptr) {
        terminal->Add(FOpen ? "Opened" : "Not opened");
    }
}

bool TFakeConnection::Close(TTerminalDataClass* terminal) {
    ++FLink->Closes;
    FOpen = false;
    if (terminal != nullptr) {
        terminal->Add("Disconnected");
    }
    return true;
}

// Data is cleared first, so once the queue is empty each read returns 0 with no data. Queued reads
// are consumed front first.
int32_t TFakeConnection::Read(int32_t, std::string& data, TTerminalDataClass*) {
    data.clear();
    if (FLink->Reads.empty()) {
        return 0;
    }
    auto [result, text] = FLink->Reads.front();
    FLink->Reads.pop_front();
    data = text;
    return result;
}

// Writes are numbered from 0. A ShortWrites entry for a number overrides the byte count: with {1:
// 3}, a second write of 10 bytes returns 3 while the first returns its full size.
int32_t TFakeConnection::Write(const std::string& data, TTerminalDataClass*) {
    const int32_t number = FLink->WriteCount++;
    FLink->Written.push_back(data);
    const auto shortWrite = FLink->ShortWrites.find(number);
    return shortWrite != FLink->ShortWrites.end() ? shortWrite->second : int32_t(data.size());
}

// Uses find rather than operator[], so asking about an unknown device inserts nothing and gives 0.
int32_t TWorld::PollsOf(const std::string& name) const {
    std::lock_guard<std::mutex> lock(Mutex);
    const auto found = PollTimes.find(name);
    return found == PollTimes.end() ? 0 : int32_t(found->second.size());
}

// The world lock is released before the base class runs, so the base's own work never holds it.
void TScriptDevice::ReportLinkUp(const TPollContext& context) {
    {
        std::lock_guard<std::mutex> lock(FWorld->Mutex);
        FWorld->LinkReports.push_back(DeviceName + " up");
    }
    TDevice::ReportLinkUp(context);
}

void TScriptDevice::ReportLinkDown(const TPollContext& context) {
    {
        std::lock_guard<std::mutex> lock(FWorld->Mutex);
        FWorld->LinkReports.push_back(DeviceName + " down");
    }
    TDevice::ReportLinkDown(context);
}

void TScriptDevice::OnBlockStateChanged(bool enabled, const TPollContext&) {
    std::lock_guard<std::mutex> lock(FWorld->Mutex);
    FWorld->BlockChanges.emplace_back(DeviceName, enabled);
}

bool TScriptDevice::HandleCommandLocally(const TCommandRecord&, const TPollContext&) {
    return FWorld->Script.HandleLocally;
}

namespace {

// An out-of-range step leaves data and expectAnswer as the caller passed them.
void Step(const std::vector<std::pair<std::string, bool>>& messages, int32_t step,
          std::string& data, bool& expectAnswer) {
    if (step >= 0 && step < int32_t(messages.size())) {
        data = messages[size_t(step)].first;
        expectAnswer = messages[size_t(step)].second;
    }
}

// Gives the queued results in turn, then 0 for every later call.
int32_t Next(std::deque<int32_t>& results) {
    if (results.empty()) {
        return 0;
    }
    const int32_t result = results.front();
    results.pop_front();
    return result;
}

} // namespace

void TScriptDevice::BuildConnectMessage(TVantorelixConnection&, bool, int32_t step,
                                        TTerminalDataClass*, std::string& data,
                                        bool& expectAnswer) {
    Step(FWorld->Script.ConnectMessages, step, data, expectAnswer);
}

// Looked up by step rather than consumed, so asking for the same step again gives the same result;
// steps past the end give 0.
int32_t TScriptDevice::ParseConnectAnswer(TVantorelixConnection&, bool, int32_t step,
                                          const TPollContext&, const std::string&,
                                          TTerminalDataClass*) {
    const auto& results = FWorld->Script.ConnectParse;
    return step < int32_t(results.size()) ? results[size_t(step)] : 0;
}

void TScriptDevice::BuildBroadcastRequest(TVantorelixConnection&, TTerminalDataClass*,
                                          std::string& data) {
    data = FWorld->Script.Broadcast;
}

// The hook runs before the request is chosen, while the poll is still under way, so a test can act
// in the middle of a poll.
void TScriptDevice::BuildReadRequest(TVantorelixConnection&, int32_t step, TTerminalDataClass*,
                                     std::string& data, bool& expectAnswer) {
    if (FWorld->Script.DuringRead) {
        FWorld->Script.DuringRead(DeviceName);
    }
    Step(FWorld->Script.ReadRequests, step, data, expectAnswer);
}

// Consumes the next queued result whatever the step, so the queue spans all devices and polls in
// call order.
int32_t TScriptDevice::ParseReadAnswer(TVantorelixConnection&, int32_t, const TPollContext&,
                                       const std::string&, TTerminalDataClass*) {
    return Next(FWorld->Script.ReadParse);
}

void TScriptDevice::BuildCommandMessage(TVantorelixConnection&, int32_t step, const TCommandRecord&,
                                        const TPollContext&, TTerminalDataClass*, std::string& data,
                                        bool& expectAnswer) {
    Step(FWorld->Script.CommandMessages, step, data, expectAnswer);
}

int32_t TScriptDevice::ParseCommandAnswer(TVantorelixConnection&, int32_t, const TCommandRecord&,
                                          const TPollContext&, const std::string&,
                                          TTerminalDataClass*) {
    return Next(FWorld->Script.CommandParse);
}

// The time is taken before the base poll runs, so each entry marks a poll's start, not its end.
bool TScriptDevice::Poll(TDeviceList& devices, const TPollContext& context) {
    {
        std::lock_guard<std::mutex> lock(FWorld->Mutex);
        FWorld->PollTimes[DeviceName].push_back(platform::Now());
    }
    return TDevice::Poll(devices, context);
}

// A failing create returns null without counting; each created connection shares the one link, so
// its counters cover all connections.
TVantorelixConnection* TFakeDeviceList::CreateConnection(const TDevicePropertyList&) {
    if (FWorld->Link->CreateFails) {
        return nullptr;
    }
    ++FWorld->Link->Created;
    return new TFakeConnection(FWorld->Link);
}

// The defaults are set before the caller's properties, so the caller wins: {"ReqwestInterval",
// "20"} replaces the interval of 1.
TDevice*
TTestDriver::AddDevice(const std::string& name,
                       const std::vector<std::pair<std::string, std::string>>& properties) {
    TDevice* device = Devices->AddNewDevice()->Device.get();
    TDevicePropertyList& list = *device->Properties;
    list.SetProperty("DeviceName", name, 0);
    list.SetProperty("Enabled", "TRUE", 2);
    list.SetProperty("RetryCount", "0", 1);
    list.SetProperty("ReqwestInterval", "1", 1);
    for (const auto& [key, value] : properties) {
        list.SetProperty(key, value, 0);
    }
    device->ApplyProperties();
    return device;
}

TCommandRecord CommandRecord(const std::string& prefix, int32_t device, int32_t address,
                             float value, float oldValue) {
    TCommandRecord record{};
    record.TagId.Set(1000 + address);
    record.DeviceName.Set(prefix);
    record.DeviceAddress.Set(device);
    record.Address.Set(address);
    // The new value goes into Value and the old one into Value2.
    record.Value.Set(value);
    record.Value2.Set(oldValue);
    return record;
}

// Stops at the first record that does not fit and returns false without committing; otherwise the
// result is that of Commit.
bool PostBatch(TCommandsList& section, const std::string& prefix,
               const std::vector<TCommandRecord>& batch) {
    section.Reset();
    section.SetDeviceName(prefix);
    for (const TCommandRecord& command : batch) {
        if (!section.Add(command))
            return false;
    }
    return section.Commit();
}
