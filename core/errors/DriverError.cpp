// The error reporters of the plug-in and the server.
#include "core/errors/DriverError.h"

#include "core/collections/NeverDestroyed.h"
#include "core/errors/ErrorTexts.h"
#include "core/intercom/IntercomInterface.h"

#include "platform/Ticks.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {
std::atomic<platform::HWND> CurrentLogWindow{0};

// A notification left queued for a log window that did not answer in time: its record stays
// until the window has handled (or dropped) it.
struct TLeftNotification {
    platform::HWND Window;
    std::unique_ptr<TErrorNotification> Record;
    platform::THandlingDone Done;
};
// Never destroyed: a window may still handle a notification at the process's end.
std::mutex& LeftMutex() {
    return NeverDestroyed<std::mutex>();
}
std::vector<TLeftNotification>& LeftNotifications() {
    return NeverDestroyed<std::vector<TLeftNotification>>();
}

// Releases the records already handled; true when one left with window is still waiting.
bool NotificationLeftWith(platform::HWND window) {
    std::lock_guard<std::mutex> lock(LeftMutex());
    std::vector<TLeftNotification>& left = LeftNotifications();
    std::erase_if(left, [](const TLeftNotification& n) { return n.Done->load(); });
    return std::any_of(left.begin(), left.end(),
                       [window](const TLeftNotification& n) { return n.Window == window; });
}
} // namespace

platform::HWND LogWindowHandle() {
    return CurrentLogWindow.load();
}

void SetLogWindowHandle(platform::HWND window) {
    CurrentLogWindow.store(window);
}

void TDriverErrorClass::AddToLog(int32_t code, std::string_view text) {
    std::string line = std::to_string(code);
    line += ": ";
    line += text;
    platform::TLock lock(LogLock);
    Log.Add(line);
}

std::string TDriverErrorClass::GetLogText() const {
    platform::TLock lock(LogLock);
    return Log.GetText();
}

std::string TDriverErrorClass::GetErrorText(int32_t code, int32_t info) const {
    return ::GetErrorText(code, info);
}

void TDriverErrorClass::Report(int32_t code, int32_t info, const std::exception* exception) {
    try {
        if (!Enabled || (code == 0 && exception == nullptr)) {
            return;
        }
        const std::string text = exception ? exception->what() : GetErrorText(code, info);
        ReportText(code, text);
    } catch (...) {
    }
}

void TDriverErrorClass::ReportText(int32_t code, std::string_view text) {
    try {
        if (!Enabled) {
            return;
        }
        auto notification = std::make_unique<TErrorNotification>();
        notification->Size.Set(int32_t(sizeof(TErrorNotification)));
        notification->Time.Set(platform::Now());
        notification->Code.Set(code);
        notification->Text.Set(text.substr(0, NotificationTextLength));
        AddToLog(code, text);
        const platform::HWND window = LogWindowHandle();
        // A window that has yet to handle the notification left with it reloads the log, this
        // line included, when it gets to it: nothing more is sent to it meanwhile.
        if (window == 0 || NotificationLeftWith(window)) {
            return;
        }
        // Sent outside the log's lock: the window reads the log while it handles the message.
        intptr_t answer = 0;
        platform::THandlingDone handling;
        const bool answered = platform::SendMessageOrLeave(
            window, DriverLogMessage, DriverLogWParam,
            reinterpret_cast<intptr_t>(notification.get()), DriverLogTimeoutMs, &answer, &handling);
        if (!answered && handling) {
            std::lock_guard<std::mutex> lock(LeftMutex());
            std::vector<TLeftNotification>& left = LeftNotifications();
            try {
                left.reserve(left.size() + 1);
            } catch (...) {
                // Without room in the list the record is left allocated: never freed under a
                // window that may still read it.
                (void)notification.release();
                return;
            }
            left.push_back({window, std::move(notification), std::move(handling)});
        }
    } catch (...) {
    }
}

void TServerErrorClass::Report(int32_t code, int32_t info, const std::exception* exception) {
    try {
        if (!Enabled || Channel.load() == nullptr) {
            return;
        }
        const std::string text = exception ? exception->what() : GetErrorText(code, info);
        ReportText(code, text);
    } catch (...) {
    }
}

void TServerErrorClass::ReportText(int32_t code, std::string_view text) {
    try {
        TIntercomInterface* channel = Channel.load();
        if (!Enabled || channel == nullptr) {
            return;
        }
        channel->Errors.Add(code, text);
        if (const platform::HWND window = Window.load(); window != 0) {
            const std::string message(text); // zero-terminated for the window
            platform::SendMessage(window, ServerErrorMessage,
                                  static_cast<uintptr_t>(static_cast<intptr_t>(code)),
                                  reinterpret_cast<intptr_t>(message.c_str()));
        }
    } catch (...) {
    }
}
