// Reading the page's messages off the window's thread.
#include "framework/message_reader.h"

#include <atomic>
#include <optional>
#include <utility>

namespace framework {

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

std::string unanswered_too_large_text(std::size_t bound) {
  return "Invalid call: the calls still unanswered would hold more than " + std::to_string(bound) + " bytes";
}

// What the unanswered calls hold, drawn on from any thread.
class MessageReader::Budget {
 public:
  explicit Budget(std::size_t bound) : bound_(bound) {}
  bool take(std::size_t bytes) {
    std::size_t used = used_.load();
    do {
      if (bytes > bound_ - used) return false;
    } while (!used_.compare_exchange_weak(used, used + bytes));
    return true;
  }
  void give(std::size_t bytes) { used_.fetch_sub(bytes); }
  std::size_t used() const { return used_.load(); }
  std::size_t bound() const { return bound_; }

 private:
  const std::size_t bound_;
  std::atomic<std::size_t> used_{0};
};

// One call's share of the budget: its text until it is read, then its
// values until it is answered. Given back whole when the call is answered,
// or when the call is dropped unanswered.
class MessageReader::Ticket final : public ValueRoom {
 public:
  explicit Ticket(std::shared_ptr<Budget> budget) : budget_(std::move(budget)) {}
  ~Ticket() { release(); }
  Ticket(const Ticket&) = delete;
  Ticket& operator=(const Ticket&) = delete;

  bool take(std::size_t bytes) override {
    if (!budget_->take(bytes)) return false;
    held_.fetch_add(bytes);
    return true;
  }
  std::string refusal() const override { return unanswered_too_large_text(budget_->bound()); }
  // Down to `bytes`, what the call still holds.
  void keep(std::size_t bytes) {
    std::size_t held = held_.load();
    while (held > bytes && !held_.compare_exchange_weak(held, bytes)) {
    }
    if (held > bytes) budget_->give(held - bytes);
  }
  void release() { keep(0); }

 private:
  std::shared_ptr<Budget> budget_;
  std::atomic<std::size_t> held_{0};
};

struct MessageReader::Entry {
  std::uint64_t arrival = 0;
  Caller caller;
  std::string text;                // until read
  std::optional<Message> message;  // once read
  Answer answer;
  std::shared_ptr<Ticket> ticket;
  // The name at the message's start, when it has the page's form; a call
  // known by it to only read never holds up one that keeps its order.
  std::optional<std::string> named;
  bool only_reads = false;
};

namespace {

std::string command_named_twice_text() {
  return "Invalid call: the message names its command twice";
}

}  // namespace

MessageReader::MessageReader(Bridge& bridge, Post to_window, std::size_t max_unanswered)
    : bridge_(bridge), to_window_(std::move(to_window)), budget_(std::make_shared<Budget>(max_unanswered)) {
  small_thread_ = std::thread([this] { run(small_); });
  large_thread_ = std::thread([this] { run(large_); });
}

MessageReader::~MessageReader() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  small_thread_.join();
  large_thread_.join();
}

std::size_t MessageReader::unanswered_bytes() const {
  return budget_->used();
}

void MessageReader::submit(const Caller& caller, std::string text, Answer answer) {
  if (text.size() > kMaxMessageBytes) {
    // Refused unread: not even its id is looked for past its first bytes.
    bridge_.dispatch(caller, read_message(text), std::move(answer));
    return;
  }
  auto ticket = std::make_shared<Ticket>(budget_);
  if (!ticket->take(text.size())) {
    bridge_.dispatch(caller, Message{leading_id(text), ticket->refusal(), {}, {}}, std::move(answer));
    return;
  }
  auto entry = std::make_shared<Entry>();
  entry->caller = caller;
  entry->ticket = ticket;
  // The call gives its share back as it is answered, before the answer
  // goes on its way to the page.
  entry->answer = [ticket = std::move(ticket), answer = std::move(answer)](std::string envelope) {
    ticket->release();
    answer(std::move(envelope));
  };
  if (const auto name = leading_command(text)) {
    entry->named = std::string(*name);
    entry->only_reads = !keeps_call_order(*name);
  }
  const bool large = text.size() > kLargeMessageBytes;
  entry->text = std::move(text);
  {
    std::lock_guard lock(mutex_);
    entry->arrival = arrivals_++;
    if (!entry->only_reads) undispatched_.emplace(entry->arrival, entry);
    (large ? large_ : small_).push_back(std::move(entry));
  }
  changed_.notify_all();
}

void MessageReader::run(Queue& queue) {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [&] { return stopping_ || !queue.empty(); });
    if (stopping_) return;
    std::shared_ptr<Entry> entry = std::move(queue.front());
    queue.pop_front();
    lock.unlock();
    read(*entry);
    lock.lock();
  }
}

void MessageReader::read(Entry& entry) {
  Message message;
  try {
    message = read_message(entry.text, entry.ticket.get());
  } catch (const std::exception& e) {
    // Memory ran out: this call fails, the reader goes on.
    message = Message{leading_id(entry.text), std::string("Invalid call: ") + e.what(), {}, {}};
  }
  std::string().swap(entry.text);
  // The name at the start is the one read, or a second one replaced it: the
  // call would not be what it was taken for when it came.
  if (!message.refusal && entry.named && message.cmd != *entry.named)
    message = Message{message.id, command_named_twice_text(), {}, {}};
  // Now the call holds its values alone (none for a refusal).
  entry.ticket->keep(message.value_bytes);
  const bool ordered = !message.refusal && keeps_call_order(message.cmd);

  std::shared_ptr<Entry> now;
  {
    std::lock_guard lock(mutex_);
    entry.message = std::move(message);
    if (!ordered && !entry.only_reads) {
      auto it = undispatched_.find(entry.arrival);
      now = std::move(it->second);
      undispatched_.erase(it);
    }
  }
  // A call that only reads goes at once.
  if (now) {
    send(*now);
  } else if (entry.only_reads) {
    send(entry);
  }

  // The calls that keep their order, from the first message that came and
  // is not dispatched up to the first one still unread, now have their
  // turn. (A call that only reads never waits there, and one whose name at
  // its start says it only reads is never there, so the first message is
  // unread or keeps its order.) One thread at a time dispatches them, in
  // order; the other leaves them to it and goes on reading.
  std::unique_lock lock(mutex_);
  while (!undispatched_.empty() && undispatched_.begin()->second->message) {
    turns_.push_back(std::move(undispatched_.begin()->second));
    undispatched_.erase(undispatched_.begin());
  }
  if (dispatching_) return;
  dispatching_ = true;
  while (!turns_.empty()) {
    std::shared_ptr<Entry> next = std::move(turns_.front());
    turns_.pop_front();
    lock.unlock();
    send(*next);
    lock.lock();
  }
  dispatching_ = false;
}

void MessageReader::send(Entry& entry) {
  Message message = std::move(*entry.message);
  entry.message.reset();
  if (!message.refusal && needs_window_thread(message.cmd)) {
    to_window_([this, caller = entry.caller, message = std::move(message),
                answer = std::move(entry.answer)]() mutable {
      bridge_.dispatch(caller, std::move(message), std::move(answer));
    });
    return;
  }
  bridge_.dispatch(entry.caller, std::move(message), std::move(entry.answer));
}

}  // namespace framework
