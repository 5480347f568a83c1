// Routing of the page's calls: to the application's commands, the bridge's
// own services or a plug-in.
#include "framework/bridge.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <utility>

#include "base/json_writer.h"
#include "framework/reply_codec.h"

namespace framework {

// Takes a page's message to one answer. message reads the text, dispatch ties its id to a Reply,
// and call picks the route: plain names go to the application's handler, "plugin:" names through
// the permission check to core_call. That serves the bridge's own services from a table and hands
// other names to the registered plug-ins. The reply travels along as a shared pointer, so a
// handler may keep it and answer later.
std::string command_not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

namespace {

std::string not_supported_text(std::string_view name) {
  return "Command " + std::string(name) + " not supported";
}

}  // namespace

Bridge::Bridge(AppInfo app, Permissions permissions, CommandHandler handler, std::shared_ptr<EventBus> events,
               WindowQuery window_query)
    : app_(std::move(app)),
      permissions_(std::move(permissions)),
      handler_(std::move(handler)),
      events_(std::move(events)),
      window_query_(std::move(window_query)) {}

// The plug-in must not be null. Its name is copied before the pointer is moved into the map.
void Bridge::add_plugin(std::shared_ptr<Plugin> plugin) {
  std::string name(plugin->name());
  plugins_[name] = std::move(plugin);
}

void Bridge::call(const Caller& caller, const std::string& name, const nlohmann::json& args, ReplyPtr reply) {
  try {
    if (name.starts_with("plugin:")) {
      // This check comes before anything of the plug-in call runs, and the parse below relies on
      // it. Names without the prefix skip it and are left to the handler.
      if (auto status = permissions_.check(name, caller.window_label, caller.local); !status) {
        reply->reject(status.error());
        return;
      }
      auto call = parse_plugin_call(name);  // the check passed, so it parses
      core_call(call->plugin, call->command, caller, name, args, reply);
      return;
    }
    // The handler gets a copy of the reply, so the catch blocks below can still reject through
    // this one. An empty handler counts as one that knows no command.
    if (!handler_ || !handler_(name, args, caller, reply)) reply->reject(command_not_found_text(name));
  } catch (const std::exception& e) {
    reply->reject("Command " + name + " failed: " + e.what());
  } catch (...) {
    reply->reject("Command " + name + " failed");
  }
}

// The bridge's own services, one row each: a plug-in name of theirs with
// any other command is granted but not supported, and reaches no plug-in.
struct Bridge::CoreCall {
  // The members refer to the arguments of the running call, so a service must not keep a CoreCall;
  // to answer later it would have to copy the reply pointer.
  std::string_view command;
  const Caller& caller;
  const std::string& name;
  const nlohmann::json& args;
  const ReplyPtr& reply;
};

namespace {

// Decides alone whether a name belongs to the bridge. A plug-in registered under one of these
// names is never reached, and a row in the table below is found only if its plug-in name is listed
// here.
constexpr std::string_view kCorePlugins[] = {"event", "app", "window"};

}  // namespace

const Bridge::CoreService Bridge::kCoreServices[] = {
    {"event", "listen", &Bridge::listen_or_unlisten},
    {"event", "unlisten", &Bridge::listen_or_unlisten},
    {"app", "version", &Bridge::app_info},
    {"app", "name", &Bridge::app_info},
    {"window", "title", &Bridge::window_info},
    {"window", "inner_size", &Bridge::window_info},
    {"window", "scale_factor", &Bridge::window_info},
};

void Bridge::core_call(std::string_view plugin, std::string_view command, const Caller& caller,
                       const std::string& name, const nlohmann::json& args, const ReplyPtr& reply) {
  if (std::find(std::begin(kCorePlugins), std::end(kCorePlugins), plugin) != std::end(kCorePlugins)) {
    const auto row = std::find_if(
        std::begin(kCoreServices), std::end(kCoreServices),
        [&](const auto& service) { return service.plugin == plugin && service.command == command; });
    // A service that returns false must not have answered yet, because control then falls through
    // to the rejection at the end.
    if (row != std::end(kCoreServices) && (this->*row->run)(CoreCall{command, caller, name, args, reply}))
      return;
  } else if (auto it = plugins_.find(plugin); it != plugins_.end()) {
    it->second->invoke(command, args, reply);
    return;
  }
  // Granted, but nothing the page calls needs it.
  reply->reject(not_supported_text(name));
}

// Returns true even after rejecting bad arguments, since true means answered, not succeeded.
bool Bridge::listen_or_unlisten(const CoreCall& c) {
  const bool listen = c.command == "listen";
  // On arguments that are not an object, find gives end(), so they are refused like a missing key.
  auto event = c.args.find("event");
  if (event == c.args.end() || !event->is_string() || event->get<std::string>().empty()) {
    c.reply->reject("invalid args `event` for command `" + std::string(c.command) +
                    "`: expected a non-empty string");
    return true;
  }
  // The limit counts bytes, so a name with multi-byte characters reaches it with fewer characters.
  if (event->get_ref<const std::string&>().size() > kMaxEventNameBytes) {
    c.reply->reject("invalid args `event` for command `" + std::string(c.command) +
                    "`: an event name is at most " + std::to_string(kMaxEventNameBytes) + " bytes long");
    return true;
  }
  // Listening to an event with handler 7 resolves to 7, and the page sends that number back as
  // "eventId" to unlisten.
  const char* id_key = listen ? "handler" : "eventId";
  auto id = c.args.find(id_key);
  if (id == c.args.end() || !id->is_number_integer()) {
    c.reply->reject(std::string("invalid args `") + id_key + "` for command `" + std::string(c.command) +
                    "`: expected an integer");
    return true;
  }
  auto handler = id->get<std::int64_t>();
  if (listen) {
    if (!events_->listen(event->get<std::string>(), handler)) {
      c.reply->reject("Command " + c.name + " refused: the page has " + std::to_string(kMaxListeners) +
                      " listeners already");
      return true;
    }
    c.reply->resolve(std::to_string(handler));
  } else {
    // Unlistening twice is harmless, as on the page's side.
    events_->unlisten(event->get<std::string>(), handler);
    c.reply->resolve("null");
  }
  return true;
}

// Anything but "version" is answered with the name, which holds because the table routes only
// these two commands here.
bool Bridge::app_info(const CoreCall& c) {
  c.reply->resolve(base::json::string_value(c.command == "version" ? app_.version : app_.name));
  return true;
}

bool Bridge::window_info(const CoreCall& c) {
  // Without a window to ask, the queries are not supported.
  if (!window_query_) return false;
  const WindowInfo info = window_query_(c.caller.window_label);
  if (c.command == "title") {
    c.reply->resolve(base::json::string_value(info.title));
  } else if (c.command == "scale_factor") {
    // The last branch stands for "inner_size", so a new window command needs its own branch as
    // well as a table row.
    c.reply->resolve(base::json::double_value(info.scale_factor));
  } else {
    base::json::Writer w;
    w.begin_object().key("width").value(static_cast<std::int64_t>(info.width));
    w.key("height").value(static_cast<std::int64_t>(info.height)).end_object();
    c.reply->resolve(w.take());
  }
  return true;
}

// A refused text is not answered here; the refusal travels inside the Message, so both entry
// points answer in the same way.
void Bridge::message(const Caller& caller, std::string_view text, std::function<void(std::string)> answer) {
  dispatch(caller, read_message(text), std::move(answer));
}

void Bridge::dispatch(const Caller& caller, Message message, std::function<void(std::string)> answer) {
  auto reply =
      std::make_shared<Reply>([id = message.id, answer = std::move(answer)](bool ok, std::string payload) {
        // The id is copied into the closure, so the envelope can be built after the message itself
        // is gone.
        answer(reply_envelope(id, ok, payload));
      });
  // Goes through the same reply as a normal result, and returns before any command is looked at.
  if (message.refusal) return reply->reject(std::move(*message.refusal));
  call(caller, message.cmd, message.args, std::move(reply));
}

}  // namespace framework
