// The page's messages on their way from the window's thread to the bridge:
// read off that thread, in the order the calls need, within a bound on
// what the unanswered calls hold.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "framework/bridge.h"
#include "framework/message.h"

namespace framework {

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
