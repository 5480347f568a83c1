// Routing of the page's calls, the answer envelope, and event delivery.
#include "framework/bridge.h"

#include <exception>
#include <limits>
#include <utility>

#include "base/json_writer.h"

namespace framework {

std::string_view relay_script() {
  // Runs in the bridge's own script world of the top frame, so neither the
  // page's scripts nor a sub-frame can reach the message handler directly.
  // Event details cross the world boundary only as strings. A message too
  // long for the native side is refused here already, its id read from its
  // start: handing it over would cost the window's thread its copy.
  static const std::string script = [] {
    std::string limit = std::to_string(kMaxMessageBytes);
    std::string refusal;
    base::json::append_string(refusal, message_too_long_text());
    return R"JS((() => {
  const handler = window.webkit.messageHandlers.qv;
  const reply = (text) => window.dispatchEvent(new CustomEvent('qv:reply', { detail: text }));
  // A long answer's pieces, by token, until its call is answered.
  const pieces = new Map();
  globalThis.__qvPiece = (token, piece) => {
    const list = pieces.get(token);
    if (list) list.push(piece);
    else pieces.set(token, [piece]);
  };
  const PIECED = 'qv-pieces:';
  const whole = (answer) => {
    if (typeof answer !== 'string' || !answer.startsWith(PIECED)) return answer;
    const token = answer.slice(PIECED.length);
    const list = pieces.get(token) || [];
    pieces.delete(token);
    return list.join('');
  };
  window.addEventListener('qv:invoke', (e) => {
    const text = e.detail;
    if (typeof text !== 'string') return;
    if (text.length > )JS" +
           limit + R"JS() {
      const m = /^\s*\{\s*"id"\s*:\s*(-?\d+)[^.eE\d]/.exec(text.slice(0, 40));
      reply(JSON.stringify({ id: m ? Number(m[1]) : 0, ok: false, error: )JS" +
           refusal + R"JS( }));
      return;
    }
    handler.postMessage(text).then((answer) => reply(whole(answer)), (err) => {
      let id = null;
      try { id = JSON.parse(text).id; } catch (_) {}
      reply(JSON.stringify({ id, ok: false, error: String((err && err.message) || err) }));
    });
  });
  globalThis.__qvDeliver = (text) => window.dispatchEvent(new CustomEvent('qv:event', { detail: text }));
  document.addEventListener('click', (e) => {
    const link = e.target instanceof Element ? e.target.closest('a') : null;
    if (!link || link.target !== '_blank') return;
    const href = link.href;
    if (!href || !/^(https?|mailto|tel):/i.test(href)) return;
    e.preventDefault();
    handler.postMessage(JSON.stringify({ id: 0, cmd: 'plugin:shell|open', args: { path: href } })).catch(() => {});
  }, true);
})();
)JS";
  }();
  return script;
}

bool is_own_uri(std::string_view uri) {
  if (uri.size() <= kScheme.size() + 1) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    char c = uri[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kScheme[i]) return false;
  }
  return uri[kScheme.size()] == ':';
}

void EventBus::set_sink(Sink sink) {
  std::lock_guard lock(mutex_);
  sink_ = std::move(sink);
}

void EventBus::listen(std::string event, std::int64_t handler) {
  std::lock_guard lock(mutex_);
  listeners_.emplace_back(std::move(event), handler);
}

bool EventBus::unlisten(std::string_view event, std::int64_t handler) {
  std::lock_guard lock(mutex_);
  for (auto it = listeners_.begin(); it != listeners_.end(); ++it) {
    if (it->first == event && it->second == handler) {
      listeners_.erase(it);
      return true;
    }
  }
  return false;
}

void EventBus::clear() {
  std::lock_guard lock(mutex_);
  listeners_.clear();
}

void EventBus::emit(std::string_view event, std::string payload_json) {
  std::string delivery;
  Sink sink;
  {
    std::lock_guard lock(mutex_);
    if (!sink_) return;
    base::json::Writer w;
    w.begin_object().key("event").value(event).key("payload").raw(payload_json).key("handlers").begin_array();
    bool any = false;
    for (const auto& [name, handler] : listeners_) {
      if (name == event) {
        w.value(handler);
        any = true;
      }
    }
    if (!any) return;
    w.end_array().end_object();
    delivery = w.take();
    // Copied under the lock and called outside it: a sink may post to
    // another thread, and emitters on several threads must not queue up
    // behind that.
    sink = sink_;
  }
  sink(std::move(delivery));
}

bool DeliveryBatch::add(std::string delivery) {
  std::lock_guard lock(mutex_);
  queued_.push_back(std::move(delivery));
  return queued_.size() == 1;
}

DeliveryBatch::Clock::duration DeliveryBatch::wait(Clock::time_point now) const {
  std::lock_guard lock(mutex_);
  if (!last_ || now - *last_ >= kInterval) return Clock::duration::zero();
  return *last_ + kInterval - now;
}

std::string DeliveryBatch::take_script(Clock::time_point now) {
  std::vector<std::string> taken;
  {
    std::lock_guard lock(mutex_);
    taken.swap(queued_);
    if (!taken.empty()) last_ = now;
  }
  std::size_t size = 0;
  for (const auto& d : taken) size += d.size() + d.size() / 8 + 24;
  std::string script;
  script.reserve(size);
  // Each delivery is its own call, just as a lone one would be made.
  for (const auto& d : taken) {
    script += "__qvDeliver(";
    base::json::append_string(script, d);
    script += ");";
  }
  return script;
}

void DeliveryBatch::drop() {
  std::lock_guard lock(mutex_);
  queued_.clear();
}

std::vector<std::size_t> answer_piece_ends(std::string_view text, std::size_t size) {
  std::vector<std::size_t> ends;
  const std::size_t step = size == 0 ? 1 : size;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.size() - at <= step ? text.size() : at + step;
    // Back to the first byte of the character the cut falls in.
    while (end > at && end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    // One character longer than a piece: the piece holds all of it.
    if (end == at) {
      end = at + 1;
      while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    }
    ends.push_back(end);
    at = end;
  }
  return ends;
}

std::optional<std::string> string_answer_text(std::string_view envelope) {
  // The form reply_envelope writes: {"id":N,"ok":true,"value":"..."}.
  constexpr std::string_view kStart = "{\"id\":";
  constexpr std::string_view kValue = ",\"ok\":true,\"value\":\"";
  constexpr std::string_view kEnd = "\"}";
  if (!envelope.starts_with(kStart) || !envelope.ends_with(kEnd)) return std::nullopt;
  std::size_t at = kStart.size();
  if (at < envelope.size() && envelope[at] == '-') ++at;
  const std::size_t digits = at;
  while (at < envelope.size() && envelope[at] >= '0' && envelope[at] <= '9') ++at;
  if (at == digits || envelope.substr(at, kValue.size()) != kValue) return std::nullopt;
  const std::string_view id = envelope.substr(kStart.size(), at - kStart.size());
  const std::size_t body = at + kValue.size();
  if (body > envelope.size() - kEnd.size()) return std::nullopt;
  // The value's JSON string, its quotation marks included; the parser
  // refuses a bad escape, a raw control character, ill-formed UTF-8 and
  // half of a surrogate pair.
  const std::string_view literal = envelope.substr(body - 1, envelope.size() - body);
  nlohmann::json value = nlohmann::json::parse(literal, nullptr, false);
  if (!value.is_string()) return std::nullopt;
  const auto& chars = value.get_ref<const std::string&>();
  if (chars.find('\0') != std::string::npos) return std::nullopt;
  std::string out;
  out.reserve(chars.size() + id.size() + 24);
  out += kStringAnswerMark;
  out.append(kStart).append(id).append(",\"ok\":true}\n").append(chars);
  return out;
}

std::string reply_envelope(std::int64_t id, bool ok, std::string_view payload) {
  base::json::Writer w;
  w.reserve(payload.size() + 48);
  w.begin_object().key("id").value(id).key("ok").value(ok);
  if (ok) {
    w.key("value").raw(payload.empty() ? std::string_view("null") : payload);
  } else {
    w.key("error").value(payload);
  }
  w.end_object();
  return w.take();
}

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

void Bridge::add_plugin(std::shared_ptr<Plugin> plugin) {
  std::string name(plugin->name());
  plugins_[name] = std::move(plugin);
}

void Bridge::call(const Caller& caller, const std::string& name, const nlohmann::json& args, ReplyPtr reply) {
  try {
    if (name.starts_with("plugin:")) {
      if (auto status = permissions_.check(name, caller.window_label, caller.local); !status) {
        reply->reject(status.error());
        return;
      }
      auto call = parse_plugin_call(name);  // the check passed, so it parses
      core_call(call->plugin, call->command, caller, name, args, reply);
      return;
    }
    if (!handler_ || !handler_(name, args, caller, reply)) reply->reject(command_not_found_text(name));
  } catch (const std::exception& e) {
    reply->reject("Command " + name + " failed: " + e.what());
  } catch (...) {
    reply->reject("Command " + name + " failed");
  }
}

void Bridge::core_call(std::string_view plugin, std::string_view command, const Caller& caller,
                       const std::string& name, const nlohmann::json& args, const ReplyPtr& reply) {
  if (plugin == "event") {
    if (command == "listen" || command == "unlisten") {
      auto event = args.find("event");
      if (event == args.end() || !event->is_string() || event->get<std::string>().empty()) {
        reply->reject("invalid args `event` for command `" + std::string(command) +
                      "`: expected a non-empty string");
        return;
      }
      const char* id_key = command == "listen" ? "handler" : "eventId";
      auto id = args.find(id_key);
      if (id == args.end() || !id->is_number_integer()) {
        reply->reject(std::string("invalid args `") + id_key + "` for command `" + std::string(command) +
                      "`: expected an integer");
        return;
      }
      auto handler = id->get<std::int64_t>();
      if (command == "listen") {
        events_->listen(event->get<std::string>(), handler);
        reply->resolve(std::to_string(handler));
      } else {
        // Unlistening twice is harmless, as on the page's side.
        events_->unlisten(event->get<std::string>(), handler);
        reply->resolve("null");
      }
      return;
    }
  } else if (plugin == "app") {
    if (command == "version") return reply->resolve(base::json::string_value(app_.version));
    if (command == "name") return reply->resolve(base::json::string_value(app_.name));
  } else if (plugin == "window" && window_query_) {
    if (command == "title" || command == "inner_size" || command == "scale_factor") {
      WindowInfo info = window_query_(caller.window_label);
      if (command == "title") return reply->resolve(base::json::string_value(info.title));
      if (command == "scale_factor") {
        std::string out;
        base::json::append_double(out, info.scale_factor);
        return reply->resolve(out);
      }
      base::json::Writer w;
      w.begin_object().key("width").value(static_cast<std::int64_t>(info.width));
      w.key("height").value(static_cast<std::int64_t>(info.height)).end_object();
      return reply->resolve(w.take());
    }
  } else if (auto it = plugins_.find(plugin); it != plugins_.end()) {
    it->second->invoke(command, args, reply);
    return;
  }
  // Granted, but nothing the page calls needs it.
  reply->reject(not_supported_text(name));
}

void Bridge::message(const Caller& caller, std::string_view text, std::function<void(std::string)> answer) {
  dispatch(caller, read_message(text), std::move(answer));
}

void Bridge::dispatch(const Caller& caller, Message message, std::function<void(std::string)> answer) {
  auto reply =
      std::make_shared<Reply>([id = message.id, answer = std::move(answer)](bool ok, std::string payload) {
        answer(reply_envelope(id, ok, payload));
      });
  if (message.refusal) return reply->reject(std::move(*message.refusal));
  call(caller, message.cmd, message.args, std::move(reply));
}

bool keeps_call_order(std::string_view name) {
  if (!name.starts_with("plugin:")) return true;
  constexpr std::string_view fs = "plugin:fs|";
  if (!name.starts_with(fs)) return false;
  const std::string_view command = name.substr(fs.size());
  return command != "exists" && command != "read_dir" && command != "lstat" && command != "stat" &&
         command != "read_text_file";
}

bool needs_window_thread(std::string_view name) {
  return name.starts_with("plugin:window|");
}

MessageReader::MessageReader(Bridge& bridge, Post to_window)
    : bridge_(bridge), to_window_(std::move(to_window)) {
  thread_ = std::thread([this] { run(); });
}

MessageReader::~MessageReader() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void MessageReader::submit(const Caller& caller, std::string text, Answer answer) {
  if (text.size() > kMaxMessageBytes) {
    // Refused unread: not even its id is looked for past its first bytes.
    bridge_.dispatch(caller, read_message(text), std::move(answer));
    return;
  }
  std::unique_lock lock(mutex_);
  if (text.size() > kInlineMessageBytes) {
    queue_.push_back(Entry{caller, std::move(text), std::nullopt, std::move(answer)});
    lock.unlock();
    changed_.notify_all();
    return;
  }
  lock.unlock();
  // Small: read here, at once.
  Message message = read_message(text);
  lock.lock();
  if (queue_.empty() || message.refusal || !keeps_call_order(message.cmd)) {
    lock.unlock();
    bridge_.dispatch(caller, std::move(message), std::move(answer));
    return;
  }
  // Behind a large call still being read: this one keeps its place.
  queue_.push_back(Entry{caller, {}, std::move(message), std::move(answer)});
  lock.unlock();
  changed_.notify_all();
}

void MessageReader::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    // The entry stays at the head while it is read and dispatched, so a
    // small call that keeps its order queues behind it meanwhile.
    Entry& head = queue_.front();
    lock.unlock();
    Message message;
    if (head.message) {
      message = std::move(*head.message);
    } else {
      try {
        message = read_message(head.text);
      } catch (const std::exception& e) {
        // Memory ran out: this call fails, the reader goes on.
        message = Message{leading_id(head.text), std::string("Invalid call: ") + e.what(), {}, {}};
      }
    }
    head.text = {};
    if (!message.refusal && needs_window_thread(message.cmd)) {
      to_window_([this, caller = head.caller, message = std::move(message),
                  answer = std::move(head.answer)]() mutable {
        bridge_.dispatch(caller, std::move(message), std::move(answer));
      });
    } else {
      bridge_.dispatch(head.caller, std::move(message), std::move(head.answer));
    }
    lock.lock();
    queue_.pop_front();
  }
}

}  // namespace framework
