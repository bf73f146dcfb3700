// SPDX-License-Identifier: MIT
// An in-process window system for Linux: classes, windows owned by threads, hot keys
// and per-thread message queues, behaving as user32 does where the module can see it.
// Window procedures are always called with the table's mutex released, because they
// call back into it.

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/control.h"
#include "platform/posix/lifetime.h"

namespace {

// The procedure is copied from the class at creation, so delivering a message needs no class
// lookup. The class name and instance are kept so that platformUnregisterClass can tell which
// class a window still uses.
struct Window {
  WindowProc proc;
  std::string className;
  uint32_t instance;
  // The creating thread: hot-key messages go to its queue, and only it may destroy the window or
  // change its hot keys.
  uint32_t thread;
};

// The modifiers are stored as given, MOD_NOREPEAT included; the bit is masked off at each
// comparison.
struct HotKey {
  uint32_t window;
  int32_t id;
  uint32_t modifiers;
  uint32_t key;
};

struct Message {
  uint32_t window;
  uint32_t message;
  uint32_t wparam;
  int32_t lparam;
};

// MOD_NOREPEAT changes how a combination repeats, not which combination it is.
constexpr uint32_t kModNoRepeat = 0x4000;

struct WindowSystem {
  std::mutex mutex;
  // Keyed by name and instance together, so two instances can each register a class of the same
  // name.
  std::map<std::pair<std::string, uint32_t>, WindowProc> classes;
  std::map<uint32_t, Window> windows;
  std::vector<HotKey> hotKeys;
  // Keyed by thread identifier, not by window: one queue holds the messages for all windows of its
  // thread.
  std::map<uint32_t, std::deque<Message>> queues;
  // Handles go up by 4, 0x00010010 and then 0x00010014; a creation that the window procedure
  // refuses uses one up too.
  uint32_t nextHandle = 0x00010010;
  uint16_t nextAtom = 0xC000;
};

// Made on first use. At process exit it is never destroyed, as the module's entry may
// still reach it then; an unload of this library (dlclose, no thread inside) frees it.
WindowSystem* instance = nullptr;
// Threads that race to the first use all wait for the one allocation and get the same table.
std::once_flag made;

WindowSystem& windowSystem() {
  std::call_once(made, [] { instance = new WindowSystem; });
  return *instance;
}

__attribute__((destructor)) void releaseOnUnload() {
  if (!posixProcessExiting()) delete instance;
}

}  // namespace

uint32_t platformMainModule() { return 0x00400000; }

uint32_t platformRegisterClass(const char* name, WindowProc proc, uint32_t instance) {
  WindowSystem& ws = windowSystem();
  std::lock_guard<std::mutex> lock(ws.mutex);
  auto key = std::make_pair(std::string(name), instance);
  if (ws.classes.count(key) != 0) return 0;
  ws.classes[key] = proc;
  return ws.nextAtom++;
}

// Refuses while a window of the class exists. A window stays in the table during its kWmDestroy
// call, so its procedure cannot unregister the class from there.
bool platformUnregisterClass(const char* name, uint32_t instance) {
  WindowSystem& ws = windowSystem();
  std::lock_guard<std::mutex> lock(ws.mutex);
  auto key = std::make_pair(std::string(name), instance);
  auto found = ws.classes.find(key);
  if (found == ws.classes.end()) return false;
  for (const auto& [handle, window] : ws.windows) {
    if (window.className == name && window.instance == instance) return false;
  }
  ws.classes.erase(found);
  return true;
}

uint32_t platformCreateWindow(uint32_t, const char* className, uint32_t, int32_t, int32_t, int32_t,
                              int32_t, uint32_t instance) {
  WindowSystem& ws = windowSystem();
  uint32_t handle;
  WindowProc proc;
  {
    std::lock_guard<std::mutex> lock(ws.mutex);
    auto found = ws.classes.find(std::make_pair(std::string(className), instance));
    if (found == ws.classes.end()) return 0;
    proc = found->second;
    handle = ws.nextHandle;
    ws.nextHandle += 4;
    // Entered before the procedure runs, so that kWmCreate handling can already use the handle,
    // for example to register a hot key, which looks the window up.
    ws.windows[handle] = Window{proc, className, instance, platformCurrentThreadId()};
  }
  // A result of -1 vetoes the creation: the entry is taken out again and the caller gets 0.
  if (proc(handle, kWmCreate, 0, 0) == -1) {
    std::lock_guard<std::mutex> lock(ws.mutex);
    ws.windows.erase(handle);
    return 0;
  }
  return handle;
}

bool platformDestroyWindow(uint32_t window) {
  WindowSystem& ws = windowSystem();
  WindowProc proc;
  {
    std::lock_guard<std::mutex> lock(ws.mutex);
    auto found = ws.windows.find(window);
    if (found == ws.windows.end()) return false;
    if (found->second.thread != platformCurrentThreadId()) return false;
    proc = found->second.proc;
  }
  // The window is still in the table here, so its procedure can unregister its hot keys, which
  // fails for an unknown window.
  proc(window, kWmDestroy, 0, 0);
  std::lock_guard<std::mutex> lock(ws.mutex);
  ws.windows.erase(window);
  // Whatever the procedure left registered goes with the window, which frees the combinations for
  // others. Messages still queued for it are removed as well.
  std::erase_if(ws.hotKeys, [window](const HotKey& h) { return h.window == window; });
  for (auto& [thread, queue] : ws.queues) {
    std::erase_if(queue, [window](const Message& m) { return m.window == window; });
  }
  return true;
}

bool platformIsWindow(uint32_t window) {
  WindowSystem& ws = windowSystem();
  std::lock_guard<std::mutex> lock(ws.mutex);
  return ws.windows.count(window) != 0;
}

bool platformRegisterHotKey(uint32_t window, int32_t id, uint32_t modifiers, uint32_t key) {
  WindowSystem& ws = windowSystem();
  std::lock_guard<std::mutex> lock(ws.mutex);
  auto found = ws.windows.find(window);
  if (found == ws.windows.end() || found->second.thread != platformCurrentThreadId()) {
    return false;
  }
  uint32_t combination = modifiers & ~kModNoRepeat;
  // Both checks run against the hot keys of all windows. With one key, modifiers 0x4002 and 0x0002
  // both reduce to 0x0002 and collide; an id may repeat only on a different window.
  for (const HotKey& h : ws.hotKeys) {
    if ((h.modifiers & ~kModNoRepeat) == combination && h.key == key) return false;
    if (h.window == window && h.id == id) return false;
  }
  ws.hotKeys.push_back(HotKey{window, id, modifiers, key});
  return true;
}

bool platformUnregisterHotKey(uint32_t window, int32_t id) {
  WindowSystem& ws = windowSystem();
  std::lock_guard<std::mutex> lock(ws.mutex);
  auto owner = ws.windows.find(window);
  // As user32: only the thread that owns the window may take its hot key back.
  if (owner == ws.windows.end() || owner->second.thread != platformCurrentThreadId()) {
    return false;
  }
  auto found = std::find_if(ws.hotKeys.begin(), ws.hotKeys.end(),
                            [&](const HotKey& h) { return h.window == window && h.id == id; });
  if (found == ws.hotKeys.end()) return false;
  ws.hotKeys.erase(found);
  return true;
}

// The result 0 is not -1, so a procedure that passes kWmCreate on to this lets the creation
// succeed.
int32_t platformDefWindowProc(uint32_t, uint32_t, uint32_t, int32_t) { return 0; }

bool posixPressHotKey(uint32_t modifiers, uint32_t key) {
  WindowSystem& ws = windowSystem();
  std::lock_guard<std::mutex> lock(ws.mutex);
  uint32_t combination = modifiers & ~kModNoRepeat;
  for (const HotKey& h : ws.hotKeys) {
    if ((h.modifiers & ~kModNoRepeat) != combination || h.key != key) continue;
    uint32_t thread = ws.windows[h.window].thread;
    // The key goes in the high word and the modifiers in the low one: key 0x70 with modifiers
    // 0x4002 gives 0x00700002.
    int32_t lparam = static_cast<int32_t>((key << 16) | (combination & 0xFFFF));
    ws.queues[thread].push_back(Message{h.window, kWmHotkey, static_cast<uint32_t>(h.id), lparam});
    return true;
  }
  return false;
}

// Runs until the queue is empty, so messages that a procedure causes to be queued for this thread
// meanwhile are delivered in the same call.
int posixPumpMessages() {
  WindowSystem& ws = windowSystem();
  uint32_t thread = platformCurrentThreadId();
  int delivered = 0;
  for (;;) {
    Message m;
    WindowProc proc;
    {
      std::lock_guard<std::mutex> lock(ws.mutex);
      auto& queue = ws.queues[thread];
      if (queue.empty()) return delivered;
      // Copied and popped before the mutex is released, so a nested pump from the procedure goes
      // on with the next message instead of repeating this one.
      m = queue.front();
      queue.pop_front();
      auto found = ws.windows.find(m.window);
      // A message whose window is gone is dropped and not counted.
      if (found == ws.windows.end()) continue;
      proc = found->second.proc;
    }
    proc(m.window, m.message, m.wparam, m.lparam);
    ++delivered;
  }
}

// Matches the name under whichever instance registered it.
bool posixClassRegistered(const char* name) {
  WindowSystem& ws = windowSystem();
  std::lock_guard<std::mutex> lock(ws.mutex);
  for (const auto& [key, proc] : ws.classes) {
    if (key.first == name) return true;
  }
  return false;
}
