// Window handles and messages as the driver uses them: a window bound to a thread's queue,
// SendMessage/PostMessage, IsWindow and WM_CLOSE across processes, timers, pumping while waiting.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

using HWND = uint32_t;

constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_TIMER = 0x0113;
constexpr uint32_t WM_USER = 0x0400;
constexpr uint32_t INFINITE = 0xFFFFFFFF;

using TWindowProc =
    std::function<intptr_t(HWND hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam)>;

// A new window bound to the calling thread's queue, visible to other processes (IsWindow,
// PostMessage). 0 on failure. Handles are non-zero and unique on the machine.
HWND CreateWindowHandle(TWindowProc proc);

// Removes the window: its timers stop, pending and later messages to it are dropped, a
// SendMessage waiting on it returns 0. Any thread may call it.
void DestroyWindowHandle(HWND hwnd);

// True while hwnd is a live window of this or of another process.
bool IsWindow(HWND hwnd);

// Windows of this process only. From the owning thread the procedure is called directly; from
// another thread the message is queued and the caller waits for the result, answering the
// messages sent to its own thread meanwhile. 0 when the window is gone or goes away.
intptr_t SendMessage(HWND hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam);

// A flag that turns true once the window procedure handling a message has returned.
using THandlingDone = std::shared_ptr<const std::atomic<bool>>;

// SendMessage with a bound: false when the window is gone or no answer came within timeoutMs
// (INFINITE: no bound). A message withdrawn unanswered is not delivered later; one already
// being handled finishes and its answer is dropped. When `handling` is given it is set to the
// flag of such a message still being handled (whatever lParam points to must then stay valid
// until the flag is true), and to nullptr in every other case.
bool SendMessageTimeout(HWND hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam,
                        uint32_t timeoutMs, intptr_t* result, THandlingDone* handling = nullptr);

// SendMessageTimeout whose message, when no answer came within timeoutMs, is not withdrawn: it
// stays queued and is handled when the window's thread gets to it (dropped, as every message,
// when the window or its thread goes away). `handling` is then set to its flag, which turns
// true once it has been handled or dropped (whatever lParam points to must stay valid until
// then); nullptr in every other case.
bool SendMessageOrLeave(HWND hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam,
                        uint32_t timeoutMs, intptr_t* result, THandlingDone* handling);

// Queues and returns; to another process's window one datagram is sent. False when hwnd is no
// window.
bool PostMessage(HWND hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam);

// True inside a window procedure while it handles a message posted by another process: such a
// message's parameters are plain numbers, never addresses in this process.
bool InForeignMessage();

// Dispatches everything pending for the calling thread (sent, posted, due timers) without
// waiting; true when something was dispatched.
bool ProcessMessages();

// Waits at most timeoutMs for a message for the calling thread and dispatches what is pending;
// true when something was dispatched.
bool WaitMessage(uint32_t timeoutMs);

// A descriptor that is readable while the calling thread has messages (or a due timer);
// for a QSocketNotifier, whose handler then calls ProcessMessages. -1 on failure.
int QueueDescriptor();

// WM_TIMER (wParam = id) through the owning thread's queue every intervalMs; setting an
// existing id again restarts it with the new interval.
bool SetTimer(HWND hwnd, uint32_t id, uint32_t intervalMs);
bool KillTimer(HWND hwnd, uint32_t id);

// Named properties of a window of this process (a user-interface toolkit keeps its own window
// object there, so that a handle passed through a plain interface leads back to it). Setting an
// existing name replaces its value; they go with the window. SetProp fails for a window that is
// not this process's; GetProp gives nullptr for an unknown window or name.
bool SetProp(HWND hwnd, const char* name, void* value);
void* GetProp(HWND hwnd, const char* name);
void* RemoveProp(HWND hwnd, const char* name);

} // namespace platform
