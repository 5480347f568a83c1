// The command bridge between the page and the native side, free of any
// toolkit: messages from the page's relay become calls, calls are routed to
// the application's command handler or, past the permission check, to a
// plug-in, and every call is answered once with an envelope the page's
// module reads. Events to the page go through the EventBus.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "framework/events.h"
#include "framework/message.h"
#include "framework/permissions.h"
#include "framework/plugin.h"
#include "framework/reply.h"

namespace framework {

// The page-facing window queries the backend answers.
struct WindowInfo {
  std::string title;
  int width = 0;  // inner size, physical pixels
  int height = 0;
  double scale_factor = 1;
};

// Who makes a call: the window's label and whether its main frame shows our
// own content.
struct Caller {
  std::string window_label;
  bool local = false;
};

// The application's handler: false when the name is not one of its
// commands (the bridge then answers "Command <name> not found"); otherwise it
// answers `reply` exactly once, now or later from any thread.
using CommandHandler = std::function<bool(const std::string& name, const nlohmann::json& args,
                                          const Caller& caller, ReplyPtr reply)>;

// "Command <name> not found": the answer for a name nobody handles.
std::string command_not_found_text(std::string_view name);

class Bridge {
 public:
  struct AppInfo {
    std::string name;
    std::string version;
  };
  using WindowQuery = std::function<WindowInfo(std::string_view label)>;

  Bridge(AppInfo app, Permissions permissions, CommandHandler handler, std::shared_ptr<EventBus> events,
         WindowQuery window_query);

  // Plug-ins by name; a later one of the same name replaces the earlier.
  void add_plugin(std::shared_ptr<Plugin> plugin);

  // One call. Application commands go to the handler; "plugin:" calls past
  // the permission check to the events, the app queries, the window
  // queries or a plug-in. Exceptions thrown by a handler are answered as
  // errors, never passed on to the caller's loop.
  void call(const Caller& caller, const std::string& name, const nlohmann::json& args, ReplyPtr reply);

  // One message text of the relay, {"id":N,"cmd":"name","args":{...}}.
  // `answer` gets the envelope exactly once, possibly later and from any
  // thread. A message that is not such an object, or whose id is not an
  // integer (of 64 bits), is refused and runs nothing, as is one beyond the
  // bounds of read_message.
  void message(const Caller& caller, std::string_view text, std::function<void(std::string envelope)> answer);
  // The same for a message already read.
  void dispatch(const Caller& caller, Message message, std::function<void(std::string envelope)> answer);

 private:
  struct CoreCall;
  // A row of the bridge's own services; `run` answers the call, or says
  // false when the service cannot serve it here.
  struct CoreService {
    std::string_view plugin;
    std::string_view command;
    bool (Bridge::*run)(const CoreCall&);
  };
  static const CoreService kCoreServices[];

  void core_call(std::string_view plugin, std::string_view command, const Caller& caller,
                 const std::string& name, const nlohmann::json& args, const ReplyPtr& reply);
  bool listen_or_unlisten(const CoreCall& call);
  bool app_info(const CoreCall& call);
  bool window_info(const CoreCall& call);

  AppInfo app_;
  Permissions permissions_;
  CommandHandler handler_;
  std::shared_ptr<EventBus> events_;
  WindowQuery window_query_;
  std::map<std::string, std::shared_ptr<Plugin>, std::less<>> plugins_;
};

}  // namespace framework
