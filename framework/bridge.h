// The command bridge between the page and the native side, free of any
// toolkit: messages from the page's relay become calls, calls are routed to
// the application's command handler or, past the permission check, to a
// plug-in, and every call is answered once with an envelope the page's
// module reads. Events to the page go through the EventBus.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "framework/message.h"
#include "framework/permissions.h"
#include "framework/plugin.h"
#include "framework/reply.h"

namespace framework {

// Our own URI scheme; the page is served as "qvjvx://localhost/...".
inline constexpr std::string_view kScheme = "qvjvx";
// The script world of the relay and the name of its message handler. Page
// scripts cannot run in that world, and the relay is injected into the top
// frame only, so messages come from the main frame alone.
inline constexpr std::string_view kBridgeWorld = "qv-bridge";
inline constexpr std::string_view kMessageHandler = "qv";

// The relay that runs in kBridgeWorld: passes the page's "qv:invoke" events
// to the message handler and the answers back as "qv:reply" events, hands
// event deliveries over as "qv:event", and opens links with target "_blank"
// through "plugin:shell|open".
std::string_view relay_script();

// Whether `uri` is on our scheme (the page's own content).
bool is_own_uri(std::string_view uri);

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

// The longest event name the page may listen to, and how many listeners it
// may have at once: far beyond the page's own (its three progress events and
// an update's, each under 40 bytes), so that script in the page cannot pile
// names up in the program until the page goes.
inline constexpr std::size_t kMaxEventNameBytes = 256;
inline constexpr std::size_t kMaxListeners = 256;

// Listeners of the page and emission to them from any thread.
class EventBus {
 public:
  // Receives each delivery: {"event":..., "payload":..., "handlers":[ids]}.
  using Sink = std::function<void(std::string delivery_json)>;

  void set_sink(Sink sink);
  // False, and nothing added, when kMaxListeners listen already.
  bool listen(std::string event, std::int64_t handler);
  // Removes the handler of `event`; false when it was not listening.
  bool unlisten(std::string_view event, std::int64_t handler);
  // A new page: the old page's listeners are gone with it.
  void clear();
  // Any thread. Delivers `payload_json` (a JSON value already written) to
  // every listener of `event` in the order they listened; an event nobody
  // listens to, or one emitted before the page is up, is dropped.
  void emit(std::string_view event, std::string payload_json);

 private:
  std::mutex mutex_;
  Sink sink_;
  std::vector<std::pair<std::string, std::int64_t>> listeners_;  // in listen order
};

// Event deliveries on their way into the page, handed over in batches: a
// run of the filter program emits an event every few milliseconds, and
// each evaluation of a script in the page costs the window and its web
// process far more than the page's own work on the event. A delivery that
// comes at least one interval after the last hand-over goes at once; later
// ones wait for the end of that interval and go together, every one of
// them, in the order they came. Nothing is dropped or merged.
class DeliveryBatch {
 public:
  using Clock = std::chrono::steady_clock;
  // One frame of the screen.
  static constexpr std::chrono::milliseconds kInterval{16};

  // Any thread. Queues one delivery; true when it is the first of a new
  // batch, so the caller arranges a hand-over (one per batch suffices).
  bool add(std::string delivery);
  // How long after `now` the waiting batch is handed over: zero when the
  // last hand-over is at least one interval ago.
  Clock::duration wait(Clock::time_point now) const;
  // The script that delivers every queued delivery in order (empty when
  // none waits), the queue emptied; the hand-over counts as made at `now`.
  std::string take_script(Clock::time_point now);
  // A new page: what was on its way to the old one goes nowhere.
  void drop();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> queued_;
  std::optional<Clock::time_point> last_;
};

// One envelope the page's module reads: {"id":N,"ok":true,"value":V} or
// {"id":N,"ok":false,"error":"text"}. `payload` is a JSON value when ok,
// the error text otherwise.
std::string reply_envelope(std::int64_t id, bool ok, std::string_view payload);

// An answer longer than kAnswerPieceBytes reaches the page in pieces, each
// handed to the relay's globalThis.__qvPiece(token, piece) in a turn of
// the main loop of its own; the call is then answered with kPiecedAnswer
// and the token, and the relay answers the page with the pieces joined.
// Handed over in one message, a text of megabytes holds the main thread,
// the transfer and the page's thread for one long stretch without a frame.
inline constexpr std::size_t kAnswerPieceBytes = std::size_t{1} << 18;
inline constexpr std::string_view kPiecedAnswer = "qv-pieces:";

// The text a long answer whose value is a string travels in, its pieces
// joined: "#", the envelope without its value ({"id":N,"ok":true}), a line
// break, then the value's own characters, which the page's module takes as
// the value. The page then holds the value's text once, without its quotes
// and escapes, and parses no envelope of megabytes. nullopt for any other
// envelope, and for a value holding U+0000 or half of a surrogate pair.
inline constexpr char kStringAnswerMark = '#';
std::optional<std::string> string_answer_text(std::string_view envelope);

// Where `text` (UTF-8) is cut into pieces of at most `size` bytes: the end
// of each piece, the last one text.size(). A cut never falls inside a
// character's bytes (a piece is then shorter, or longer when one character
// is longer than `size`).
std::vector<std::size_t> answer_piece_ends(std::string_view text, std::size_t size);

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
  void core_call(std::string_view plugin, std::string_view command, const Caller& caller,
                 const std::string& name, const nlohmann::json& args, const ReplyPtr& reply);

  AppInfo app_;
  Permissions permissions_;
  CommandHandler handler_;
  std::shared_ptr<EventBus> events_;
  WindowQuery window_query_;
  std::map<std::string, std::shared_ptr<Plugin>, std::less<>> plugins_;
};

// Whether a call must reach its service after every call made before it:
// the application's commands (the state's commands take its lock in the
// order they were called) and the file-system calls that change files. The
// other calls only read, and may overtake a call still being read.
bool keeps_call_order(std::string_view name);
// The window queries, which only the window's thread may answer.
bool needs_window_thread(std::string_view name);

// The refusal of a message that would take the calls still unanswered past
// `bound` bytes (MessageReader::kMaxUnansweredBytes).
std::string unanswered_too_large_text(std::size_t bound);

// The page's messages off the window's thread, which only hands their texts
// over: a message longer than kLargeMessageBytes is read (parsed) and
// dispatched on a thread of its own, in the order the large ones came, and
// the others on a second thread, in the order they came. A call that keeps
// its order (keeps_call_order) is dispatched only after every message that
// came before it has been read and, where it keeps its order too,
// dispatched, passing only those that its start names as calls that only
// read (leading_command); a call that only reads is dispatched as soon as
// it is read. So the window never parses a message, a small call that only
// reads is answered while a large one is read, and a large write and a
// later small one land in the order they were sent.
//
// What the calls hold from their arrival to their answers is bounded: a
// message's text until it is read, then its values (as read_message counts
// them) until its call is answered. A message past kMaxMessageBytes is
// refused on arrival, unread; so is one whose text does not fit beside what
// the unanswered calls hold, and one whose values do not as it is read.
class MessageReader {
 public:
  using Answer = std::function<void(std::string envelope)>;
  using Post = std::function<void(std::function<void()>)>;
  // The page's everyday calls (a save of a long record's marks among them)
  // stay below this.
  static constexpr std::size_t kLargeMessageBytes = 256 * 1024;
  // Room for the largest message and its values together (a "Process
  // folder" list's take about one and a half times its text) beside the
  // page's everyday calls.
  static constexpr std::size_t kMaxUnansweredBytes = std::size_t{160} << 20;

  // `to_window` runs a job on the window's thread, for the window queries;
  // `max_unanswered` bounds what the unanswered calls hold.
  MessageReader(Bridge& bridge, Post to_window, std::size_t max_unanswered = kMaxUnansweredBytes);
  // Stops the threads; calls not yet dispatched are dropped.
  ~MessageReader();
  MessageReader(const MessageReader&) = delete;
  MessageReader& operator=(const MessageReader&) = delete;

  // The window's thread. Reads nothing of `text` but its length (and, for
  // a refusal, the id at its start).
  void submit(const Caller& caller, std::string text, Answer answer);

  // What the calls still unanswered hold, in bytes (any thread).
  std::size_t unanswered_bytes() const;

 private:
  class Budget;
  class Ticket;
  struct Entry;
  using Queue = std::deque<std::shared_ptr<Entry>>;
  void run(Queue& queue);
  void read(Entry& entry);
  void send(Entry& entry);

  Bridge& bridge_;
  Post to_window_;
  // Shared with the answers, which may come after the reader is gone.
  std::shared_ptr<Budget> budget_;
  std::mutex mutex_;
  std::condition_variable changed_;
  Queue small_, large_;
  // Every message that came, is not yet dispatched and may keep its order,
  // by arrival: unread, or read and waiting for its turn.
  std::map<std::uint64_t, std::shared_ptr<Entry>> undispatched_;
  std::uint64_t arrivals_ = 0;
  // Calls that keep their order whose turn has come, in arrival order, and
  // whether a thread is dispatching them.
  Queue turns_;
  bool dispatching_ = false;
  bool stopping_ = false;
  std::thread small_thread_, large_thread_;
};

}  // namespace framework
