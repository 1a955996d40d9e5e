// The plug-in's lifecycle: initialisation, run, stop, shutdown and the commands of the kernel.
#include "plugin/PluginRuntime.h"

#include "plugin/CommandsBuffer.h"
#include "plugin/DriverThread.h"
#include "plugin/KernelReport.h"
#include "plugin/PluginTexts.h"
#include "plugin/ReceivedBuffer.h"
#include "plugin/TagBinding.h"

#include "kernel/Veddomir.h"

#include "core/driver/ConfigurationOptions.h"
#include "core/driver/DeviceList.h"
#include "core/driver/SnmpDriver.h"
#include "core/errors/DriverError.h"
#include "core/intercom/IntercomInterface.h"
#include "core/snmpproto/RequestConfiguration.h"
#include "platform/AnsiText.h"
#include "platform/Doorbell.h"
#include "platform/Ticks.h"

#include <exception>

// The condition is tested first, so one already true gives true even with a zero bound. Otherwise
// messages are waited for in slices of at most 5 ms, never past the bound: boundMs 12 waits 5, 5,
// then 2 ms, and false comes once 12 ms have passed with the condition still false.
bool WaitPumping(const std::function<bool()>& condition, uint32_t boundMs) {
    const uint32_t start = platform::GetTickCount();
    while (!condition()) {
        const uint32_t elapsed = platform::TicksSince(start);
        if (elapsed >= boundMs) {
            return false;
        }
        platform::WaitMessage(std::min<uint32_t>(5, boundMs - elapsed));
    }
    return true;
}

namespace {

// A loader's error text quotes the file; the report keeps its start.
std::string ShortExcerpt(const std::string& text) {
    // A text longer than 300 characters keeps its first 300 plus "...", 303 in all; shorter texts
    // pass unchanged.
    constexpr size_t Limit = 300;
    return text.size() <= Limit ? text : text.substr(0, Limit) + "...";
}

} // namespace

TPluginRuntime::TPluginRuntime() : Driver(std::make_unique<TSNMP_Driver>()) {
    SetDriver(Driver.get());
}

TPluginRuntime::~TPluginRuntime() {
    try {
        // Exceptions are swallowed because a destructor must not throw; ReleaseAll frees the owned
        // objects, or leaves them allocated when the thread cannot be ended.
        ReleaseAll();
    } catch (...) {
    }
    if (GetDriver() == Driver.get()) {
        SetDriver(nullptr);
    }
    // The snapshot's devices were made by the driver object: they go first, unless the thread
    // left running may still use them.
    if (ThreadLeftRunning) {
        (void)new std::shared_ptr<const TSetupSnapshot>(FSetup);
        (void)Driver.release(); // the thread left running may still call into it
    }
    // Dropping this object's hold on the snapshot lets its devices go before the driver object
    // that made them. With a thread left running, the leaked pointer copy keeps them alive, and
    // Driver is already released, so reset below does nothing.
    FSetup = std::make_shared<const TSetupSnapshot>();
    Driver.reset();
}

bool TPluginRuntime::StartDriverThread(TDriverThread& thread) {
    // Init's only test of whether the thread began; on false Init tears everything down.
    return thread.Resume();
}

bool TPluginRuntime::Initialised() const {
    // Channel and Thread are made only by a full initialisation, so after a configuration-only
    // Init this is false and a later Init goes ahead.
    return ErrorReporter != nullptr && Channel != nullptr && Driver != nullptr &&
           BoundTags != nullptr && Commands != nullptr && Received != nullptr &&
           DynamicTags != nullptr && Thread != nullptr;
}

std::string TPluginRuntime::ServerProgramPath() const {
    // An empty kernel directory gives the bare server file name, with no '/' in front.
    std::string dir = Host.KernelDirectory.Get();
    if (!dir.empty() && dir.back() != '/') {
        dir += '/';
    }
    return dir + (Driver != nullptr ? Driver->GetServerFileName() : std::string());
}

int32_t TPluginRuntime::GetDeviceInfo(TDriverInfoRecord* info) {
    if (Driver == nullptr) {
        return DlmNoDriver;
    }
    if (info == nullptr) {
        return DlmBadParameters;
    }
    Driver->GetDriverInfo(*info);
    // The prefixes are the list bound by the last Init, overriding whatever the driver filled in.
    info->Prefixes.Set(PrefixList);
    return DlmOk;
}

int32_t TPluginRuntime::Init(const THostRecord& host) {
    if (Driver == nullptr) {
        return DlmNoDriver;
    }
    SetServerSlot(0);
    if (Initialised()) {
        return DlmAlreadyInitialised;
    }
    const TPluginTexts& texts = PluginTexts();
    // A configuration-only initialisation before this one left its tables behind.
    ReleaseAll();

    Host = host;
    // Every report also goes to the kernel, when it has the call for it.
    ErrorReporter =
        std::make_unique<TKernelReportingErrorClass>(FindKernelReport(VeddomirLibraryName));
    TDriverErrorClass* reporter = ErrorReporter.get();
    Driver->Prepare();

    BoundTags = std::make_unique<TDRVVariableList>(reporter);
    Commands = std::make_unique<TCommandsBuffer>(*BoundTags);
    Received = std::make_unique<TReceivedBuffer>(Host.HostWindow.Get(), Host.MessageId.Get(),
                                                 Host.DriverId.Get(), reporter);
    DynamicTags = std::make_unique<TDynamicTagList>(reporter);

    std::string dir = Host.KernelDirectory.Get();
    if (!dir.empty() && dir.back() != '/') {
        dir += '/';
    }
    ConfigFilePath = dir + Driver->GetConfigFileName();

    // A failed settings read is reported but not fatal: the configuration is still loaded and
    // initialisation goes on.
    if (!Driver->ReadSettings(Host.ConfigurationOnly, ConfigFilePath)) {
        reporter->ReportText(0, texts.SettingsFailed);
        // Which file and why, for the operator.
        if (RequestConfiguration != nullptr && !RequestConfiguration->LoadError.empty()) {
            reporter->ReportText(0, RequestFileName(ConfigFilePath) + ": " +
                                        ShortExcerpt(RequestConfiguration->LoadError));
        }
    }
    if (!Driver->LoadConfiguration(ConfigFilePath)) {
        // Copied first, so the report does not depend on the device list after FreeAll.
        const std::string why = Driver->Devices->LastError;
        Driver->Devices->FreeAll();
        reporter->ReportText(0, texts.ConfigurationNotFound);
        // The path is put in front only when the loader's text does not already name the file, so
        // it never appears twice.
        reporter->ReportText(0, ShortExcerpt(why.find(ConfigFilePath) != std::string::npos
                                                 ? why
                                                 : ConfigFilePath + ": " + why));
    }
    // Taken after the configuration load, or after FreeAll when it failed, so the snapshot matches
    // the devices the driver now holds.
    TakeSetupSnapshot();
    const std::string settingsFile = ChangeFileExt(ConfigFilePath, ".ini");
    // The settings file sits beside the configuration with ".ini"; without the key the current
    // ThreadDelayTime stays.
    ThreadDelayTime = ReadIniInteger(settingsFile, "DLM", "Thread_Delay_Time", ThreadDelayTime);
    reporter->ApplyErrorMngrDisabled(ConfigurationOptions().ErrorMngrDisabled);

    BoundTags->FreeAll();
    {
        // The commands buffer is emptied under its lock, as Done does too.
        platform::TLock lock(Commands->Lock);
        Commands->FreeAll();
    }

    std::string prefixList;
    // A failed binding is reported with -3; initialisation goes on with whatever prefix list it
    // produced.
    if (!BindDevicePrefixes(*Driver->Devices, *BoundTags, reporter, prefixList)) {
        reporter->ReportText(-3, texts.EmptyOrUnknownPrefix);
    }
    PrefixList = prefixList;

    // A configuration-only initialisation stops here, before the channel and the thread exist,
    // which keeps Initialised() false.
    if (Host.ConfigurationOnly != 0) {
        return DlmOk;
    }

    Channel = TIntercomInterface::Create(Driver->GetDataFileName(), BoundTags->Count());
    TIntercomInterface& channel = *Channel;

    TDriverInfoRecord info;
    Driver->GetDriverInfo(info);
    channel.Info.SetDmlName(info.Name.Get());
    channel.Info.SetPrefixes(PrefixList);
    channel.Info.SetDmlState(1);
    channel.Info.SetHostWindow(Host.HostWindow.Get());

    channel.ServerData.SetProcessId(0);
    channel.ServerData.SetWindowHandle(0);
    channel.ServerData.SetActive(0);
    for (TTerminalClass* terminal :
         {&channel.Terminal, &channel.CommandsTerminal, &channel.RemoteTerminal}) {
        terminal->SetOwner(-1);
        terminal->Write("");
    }

    for (int32_t i = 0; i < BoundTags->Count(); ++i) {
        TVariableInfo description;
        int32_t unused = 0;
        // Only tags the kernel can describe (the call returns 0) reach the static section; a tag
        // it cannot describe is skipped and later records move up, so a record's position need not
        // equal its bound-tag index.
        if (VLGetVariableInfoById(BoundTags->Tag(i)->Id, &unused, &description) == 0) {
            channel.StaticTags.Add(description);
        }
    }

    LinkTagNames.clear();
    for (int32_t d = 0; d < Driver->Devices->Count(); ++d) {
        const TDevice* device = Driver->Devices->Device(d);
        if (device == nullptr || device->Properties == nullptr) {
            continue;
        }
        for (int32_t p = 0; p < device->Properties->Count(); ++p) {
            const TDevicePropertyItem* property = device->Properties->Item(p);
            if (property == nullptr || property->Kind != PropertyTagName) {
                continue;
            }
            const std::string name = platform::Trim(property->Value);
            // Each tag-name property is seeded false with 0 at the current time; false from
            // SetValue means the dynamic section is full, reported once for each tag that did not
            // fit.
            if (!name.empty() &&
                !channel.DynamicTags.SetValue(name, false, 0.0f, platform::Now())) {
                reporter->ReportText(0, texts.TooManyDynamicTags);
            }
        }
        const std::string link = platform::Trim(device->VarConnectStateName);
        if (!link.empty()) {
            LinkTagNames.push_back(link);
        }
    }
    // Lost until proven otherwise: a link tag reads 0 only after its device answered a server.
    MarkLinksLost();
    LinksLost = true;
    DynamicTags->ResolveAll(channel.DynamicTags);

    Thread = std::make_unique<TDriverThread>(*this);
    if (!StartDriverThread(*Thread)) {
        reporter->ReportText(ThreadStartFailed, texts.ThreadStartFailed);
        // The thread object is freed first, so the EndDriverThread inside ReleaseAll finds none
        // and, unless an earlier thread was left running, frees the rest; the start failure's code
        // is also the result.
        Thread.reset();
        ReleaseAll();
        return ThreadStartFailed;
    }
    return DlmOk;
}

int32_t TPluginRuntime::Run() {
    if (!Initialised()) {
        return DlmNotInitialised;
    }
    Channel->Info.SetDmlState(2);
    Channel->ServerData.SetActive(1);
    Thread->Resume();
    return DlmOk;
}

int32_t TPluginRuntime::Stop() {
    if (!Initialised()) {
        return DlmNotInitialised;
    }
    try {
        TIntercomInterface& channel = *Channel;
        channel.Info.SetDmlState(3);
        channel.ServerData.SetActive(0);
        const platform::HWND serverWindow = channel.ServerData.GetWindowHandle();
        if (serverWindow != 0) {
            platform::PostMessage(serverWindow, platform::WM_CLOSE, 0, 0);
        }
        StopRequested = true;
        Thread->Terminate();
        // Until the thread has left Execute (it may not have entered it yet), pumping; bounded,
        // so that a thread held up elsewhere does not hold the kernel's thread.
        Thread->WaitFor(ThreadStopWaitMs);
        // Every slot's server window is asked to close, not only the current one.
        CloseAllServers();
        // A hung server being replaced is not waited for again.
        if (const uint32_t hung = EndingPid.exchange(0); hung != 0) {
            // exchange(0) takes the pid and clears it in one step, so it is killed once even if
            // another thread reads EndingPid meanwhile.
            platform::KillProcess(hung);
        }
        // A server that never registered (so no window was asked to close) or does not close
        // is not left running behind a stopped plug-in.
        EndLaunchedServer(ServerExitWaitMs);
    } catch (...) {
    }
    return DlmNotInitialised;
}

int32_t TPluginRuntime::Done() {
    if (Driver == nullptr) {
        return DlmNoDriver;
    }
    const bool initialised = Initialised();
    try {
        // Tags and commands are emptied before the thread is ended; the commands under their lock,
        // since the thread may still be taking them.
        if (BoundTags != nullptr) {
            BoundTags->FreeAll();
        }
        if (Commands != nullptr) {
            platform::TLock lock(Commands->Lock);
            Commands->FreeAll();
        }
        if (!EndDriverThread()) {
            // The thread did not end in time: nothing it uses may go; it is left behind.
            ReleaseAll();
            if (GetDriver() == Driver.get()) {
                SetDriver(nullptr);
            }
            (void)Driver.release();
            return initialised ? DlmOk : DlmNotInitialised;
        }
        // Finalize runs only for a full initialisation and only once the thread has ended; its
        // failure is reported but does not change the result.
        if (initialised && !Driver->Finalize() && ErrorReporter != nullptr) {
            ErrorReporter->ReportText(0, PluginTexts().FinalizeFailed);
        }
        ReleaseAll();
    } catch (...) {
    }
    if (GetDriver() == Driver.get()) {
        SetDriver(nullptr);
    }
    {
        std::lock_guard<std::mutex> lock(FSetupLock);
        // Replaced under the lock so SetupSnapshot never reads the pointer mid-change; the old
        // snapshot's devices go before the driver that made them.
        FSetup = std::make_shared<const TSetupSnapshot>();
    }
    Driver.reset();
    return initialised ? DlmOk : DlmNotInitialised;
}

int32_t TPluginRuntime::WriteData(const void* block, int32_t number) {
    if (!Initialised()) {
        return DlmNotInitialised;
    }
    if (block == nullptr || number <= 0) {
        // Bad parameters are reported and returned; a block AddFromBlock refuses is only returned,
        // with no report here.
        ErrorReporter->Report(DlmBadParameters, 0);
        return DlmBadParameters;
    }
    if (!Commands->AddFromBlock(block, number)) {
        return DlmBadParameters;
    }
    // The driver thread may be waiting for its static stage: it posts the commands at once.
    if (Channel != nullptr && Channel->Bell() != nullptr) {
        // Rung only after the commands are in the buffer, so the woken thread finds them.
        Channel->Bell()->Ring(BellPluginSlot);
    }
    return DlmOk;
}

bool TPluginRuntime::EndDriverThread() {
    if (Thread == nullptr) {
        // Once a thread was left running, every later call gives false, so ReleaseAll keeps
        // leaving allocated whatever that thread may use.
        return !ThreadLeftRunning;
    }
    Thread->Terminate();
    if (!Thread->WaitFor(ThreadStopWaitMs)) {
        // Its destructor would wait without bound: the object stays with the running thread.
        (void)Thread.release();
        // The flag outlives the released object; the destructor reads it to keep the driver and
        // the snapshot alive.
        ThreadLeftRunning = true;
        return false;
    }
    Thread.reset();
    return true;
}

void TPluginRuntime::CloseAllServers() {
    if (Channel == nullptr) {
        return;
    }
    for (int32_t slot = 0; slot < ServerSlotCount; ++slot) {
        const platform::HWND window = Channel->ServerData.GetWindowHandleAt(slot);
        if (window != 0) {
            platform::PostMessage(window, platform::WM_CLOSE, 0, 0);
            platform::ProcessMessages();
        }
    }
}

void TPluginRuntime::EndLaunchedServer(uint32_t boundMs) {
    if (LaunchedPid == 0) {
        return;
    }
    const uint32_t pid = LaunchedPid;
    // Waits up to boundMs for the process to end by itself, pumping messages; only then kills it
    // and waits ServerKillWaitMs more. LaunchedPid is cleared either way.
    if (!WaitPumping([&] { return !platform::IsProcessAlive(pid); }, boundMs)) {
        platform::KillProcess(pid);
        platform::WaitProcess(pid, ServerKillWaitMs, nullptr);
    }
    LaunchedPid = 0;
}

void TPluginRuntime::ReleaseAll() {
    // The owned objects are released, never freed, while the thread still runs; Channel stays too,
    // since the thread works on its block.
    if (!EndDriverThread()) {
        // Left to the thread that still runs; never freed under it.
        (void)Commands.release();
        (void)BoundTags.release();
        (void)Received.release();
        (void)DynamicTags.release();
        (void)ErrorReporter.release();
        (void)Channel.release();
        return;
    }
    // Commands goes before BoundTags, which it was built over, and the reporter after every list
    // that was given its pointer.
    Commands.reset();
    BoundTags.reset();
    Received.reset();
    DynamicTags.reset();
    ErrorReporter.reset();
    Channel.reset();
}

namespace {

// text with its one "%s" replaced by argument.
std::string WithArgument(const std::string& text, const std::string& argument) {
    const size_t at = text.find("%s");
    // Only the first "%s" is replaced: "Device %s failed" with "Pump" gives "Device Pump failed";
    // a text with no "%s" comes back unchanged.
    return at == std::string::npos ? text : text.substr(0, at) + argument + text.substr(at + 2);
}

} // namespace

std::string TSetupSnapshot::CommandStateName(const std::string& routingPrefix,
                                             int32_t deviceAddress) const {
    // Empty when the snapshot has no devices, the address is not found, or the item has no device
    // object.
    const TDeviceListItem* item =
        Devices != nullptr ? Devices->FindDevice(routingPrefix, deviceAddress) : nullptr;
    return item != nullptr && item->Device != nullptr ? item->Device->CommandStateName
                                                      : std::string();
}

void TPluginRuntime::TakeSetupSnapshot() {
    // Built outside the lock from a device list the driver creates and Assign fills, so readers of
    // a snapshot never touch Driver->Devices. Only the swap is locked; a reader still holding the
    // old pointer keeps the old snapshot alive.
    auto setup = std::make_shared<TSetupSnapshot>();
    const TConfigurationOptions& options = ConfigurationOptions();
    setup->GeneralCommandInterval = options.GeneralCommandInterval;
    setup->AutoRunServer = options.AutoRunServer;
    setup->CheckServerInterval = options.CheckServerInterval;
    if (Driver != nullptr && Driver->Devices != nullptr) {
        std::shared_ptr<TDeviceList> devices(Driver->CreateDeviceList());
        if (devices != nullptr) {
            devices->Assign(*Driver->Devices);
            setup->Devices = std::move(devices);
        }
    }
    std::lock_guard<std::mutex> lock(FSetupLock);
    FSetup = std::move(setup);
}

std::shared_ptr<const TSetupSnapshot> TPluginRuntime::SetupSnapshot() const {
    std::lock_guard<std::mutex> lock(FSetupLock);
    // A copy of the pointer, so the snapshot stays valid after a later TakeSetupSnapshot replaces
    // it.
    return FSetup;
}

bool TPluginRuntime::SaveSetup(std::string* failure) {
    if (!Driver) {
        return false;
    }
    // The snapshot is refreshed before saving, whether or not the save succeeds.
    TakeSetupSnapshot();
    const TPluginTexts& texts = PluginTexts();
    std::string why;
    if (ConfigFilePath.empty()) {
        // Setup before initialisation: there is no kernel directory to write to.
        why = texts.SaveNoFile;
    } else if (Driver->SaveConfiguration(ConfigFilePath)) {
        return true;
    } else if (Driver->Devices != nullptr && Driver->Devices->LastErrorDevice >= 0) {
        const TDevice* device = Driver->Devices->Device(Driver->Devices->LastErrorDevice);
        why = device != nullptr ? WithArgument(texts.SaveNotStorable, device->DeviceName)
                                : texts.SaveNotStorableAny;
    } else if (Driver->Devices != nullptr &&
               Driver->Devices->LastError.rfind("cannot write", 0) != 0) {
        why = texts.SaveNotStorableAny; // the text would not have read back
    } else {
        why = WithArgument(texts.SaveNotWritten, ConfigFilePath);
    }
    if (ErrorReporter) {
        // The reporter gets only the short text, with code 1; the caller's failure text adds the
        // reason after a space.
        ErrorReporter->ReportText(1, texts.SaveFailed);
    }
    if (failure != nullptr) {
        *failure = texts.SaveFailed + " " + why;
    }
    return false;
}
