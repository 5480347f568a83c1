// The host without a window: the page's calls arrive as lines of the relay's
// message form on standard input and their answers, like event deliveries,
// leave as lines on standard output. It runs the same setup hook, bridge and
// permissions as the window, so start-up and routing can be driven from a
// script or a test on a machine without a display.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/host.h"
#include "framework/message_reader.h"

namespace framework {
namespace {

// Lines of a file descriptor, each kept up to one byte past `limit`: the
// rest of a longer line is skipped as it is read, so that a line of any
// length costs no more memory than the bound.
class LineReader {
 public:
  LineReader(int fd, std::size_t limit) : fd_(fd), limit_(limit), buffer_(1 << 16) {}

  // The next line, without its end; false at the end of the input.
  bool next(std::string& line) {
    line.clear();
    bool any = false;
    while (true) {
      if (at_ == end_) {
        ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return any;
        at_ = 0;
        end_ = static_cast<std::size_t>(n);
      }
      any = true;
      const char* from = buffer_.data() + at_;
      const std::size_t left = end_ - at_;
      const void* newline = std::memchr(from, '\n', left);
      const std::size_t take = newline ? static_cast<const char*>(newline) - from : left;
      if (line.size() <= limit_) line.append(from, std::min(take, limit_ + 1 - line.size()));
      at_ += take;
      if (newline) {
        ++at_;
        return true;
      }
    }
  }

 private:
  int fd_;
  std::size_t limit_;
  std::vector<char> buffer_;
  std::size_t at_ = 0, end_ = 0;
};

class HeadlessHost final : public Host {
 public:
  HeadlessHost(ApplicationContext context, Builder::Parts parts)
      : Host(std::move(context), parts.events), parts_(std::move(parts)) {
    const WindowConfig* window = context_.config.windows.empty() ? nullptr : &context_.config.windows.front();
    caller_ = Caller{window ? window->label : "main", true};
    WindowInfo info;
    if (window) {
      info.title = window->title;
      info.width = static_cast<int>(window->width);
      info.height = static_cast<int>(window->height);
    }
    bridge_ = make_bridge(context_, parts_, [info](std::string_view) { return info; });
    // The window queries answer from a copy here, on any thread.
    reader_ = std::make_unique<MessageReader>(*bridge_, [](std::function<void()> job) { job(); });
  }

  ~HeadlessHost() override { reader_.reset(); }

  int run() override {
    events_->set_sink([this](std::string delivery) { write_line(delivery); });
    if (parts_.setup) parts_.setup(*this);
    std::string line;
    LineReader input(0, kMaxMessageBytes);
    while (!stopped() && input.next(line)) {
      if (line.empty()) continue;
      {
        std::lock_guard lock(mutex_);
        ++pending_;
      }
      reader_->submit(caller_, std::move(line), [this](std::string envelope) {
        write_line(envelope);
        std::lock_guard lock(mutex_);
        --pending_;
        changed_.notify_all();
      });
    }
    // Input ended: answer what is still running, as the window would before
    // its last page goes.
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return pending_ == 0 || stopped_; });
    lock.unlock();
    events_->set_sink(nullptr);
    return status_;
  }

  // Takes effect at the next input line or while waiting for answers.
  void exit(int status) override {
    std::lock_guard lock(mutex_);
    status_ = status;
    stopped_ = true;
    changed_.notify_all();
  }

 private:
  bool stopped() {
    std::lock_guard lock(mutex_);
    return stopped_;
  }

  // One write per line: standard output is shared with the commands'
  // diagnostics, and a line they split would no longer parse.
  void write_line(const std::string& text) {
    std::string line;
    line.reserve(text.size() + 1);
    line.append(text).push_back('\n');
    std::lock_guard lock(out_mutex_);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }

  Builder::Parts parts_;
  Caller caller_;
  std::unique_ptr<Bridge> bridge_;
  std::unique_ptr<MessageReader> reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int pending_ = 0;
  bool stopped_ = false;
  int status_ = 0;
  std::mutex out_mutex_;
};

}  // namespace

base::Result<std::unique_ptr<Host>> make_headless_host(ApplicationContext context, Builder::Parts parts) {
  return std::unique_ptr<Host>(std::make_unique<HeadlessHost>(std::move(context), std::move(parts)));
}

}  // namespace framework
