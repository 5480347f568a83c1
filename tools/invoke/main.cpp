// jvx-invoke: the application's start-up and dispatcher without a window.
//   jvx-invoke NAME 'JSON-ARGS'   one call
//   jvx-invoke                    calls from standard input, one JSON object
//                                 {"cmd": NAME, "args": {...}} a line
// Every answer is one line, {"ok":VALUE} or {"err":"TEXT"}, and every event
// a line {"event":NAME,"payload":VALUE} when it is emitted. Calls are
// answered in order: each is waited for before the next line is read.
// Diagnostic lines that commands print go to standard error.
// Exit status 0 when the input could be read, 2 when it could not.
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <initializer_list>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/json_writer.h"
#include "base/write_guard.h"
#include "framework/paths.h"
#include "shell/app_handle_impl.h"
#include "shell/shell.h"

namespace {

std::mutex out_mutex;
// Answers and events go here; standard output itself is pointed at standard
// error, since some commands print diagnostic lines there and those must not
// mix with the protocol.
std::FILE* protocol = stdout;

// One protocol line from its pieces, written in turn: an answer may be a
// recording's JSON of some megabytes, which is not copied to frame it.
void print_line(std::initializer_list<std::string_view> pieces) {
  std::lock_guard lock(out_mutex);
  for (const std::string_view piece : pieces) std::fwrite(piece.data(), 1, piece.size(), protocol);
  std::fputc('\n', protocol);
  std::fflush(protocol);
}

void separate_protocol_from_diagnostics() {
  const int fd = ::dup(STDOUT_FILENO);
  if (fd < 0) return;
  std::FILE* f = ::fdopen(fd, "w");
  if (!f) {
    ::close(fd);
    return;
  }
  std::fflush(stdout);
  ::dup2(STDERR_FILENO, STDOUT_FILENO);
  protocol = f;
}

// Dispatches one call and waits for its answer.
void call(shell::Shell& shell, const std::string& name, const nlohmann::json& args) {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  auto reply = std::make_shared<shell::Reply>([&](bool ok, std::string payload) {
    if (ok) {
      print_line({"{\"ok\":", payload, "}"});
    } else {
      std::string text;
      base::json::append_string(text, payload);
      print_line({"{\"err\":", text, "}"});
    }
    std::lock_guard lock(m);
    done = true;
    cv.notify_all();
  });
  if (!shell.invoke_handler(name, args, reply)) reply->reject(shell::not_found_text(name));
  reply.reset();  // the dispatcher's copies answer; ours must not
  std::unique_lock lock(m);
  cv.wait(lock, [&] { return done; });
}

}  // namespace

int main(int argc, char** argv) {
  separate_protocol_from_diagnostics();
  // The same folders the program keeps its commands out of, and the same
  // data folder, which is not made here: a call that needs it fails.
  base::set_guarded_folders(framework::paths::program_folders());
  auto data_dir = framework::paths::app_local_data_dir();
  if (auto home = framework::paths::home_dir())
    base::set_home_folders(*home, data_dir ? std::vector<std::filesystem::path>{*data_dir}
                                           : std::vector<std::filesystem::path>{});
  auto app = std::make_shared<shell::ShellAppHandle>(
      [](std::string_view event, std::string payload) {
        std::string name;
        base::json::append_string(name, event);
        print_line({"{\"event\":", name, ",\"payload\":", payload, "}"});
      },
      shell::default_filter_program(),
      data_dir ? shell::filter_folder_in(*data_dir) : std::filesystem::path());
  shell::Shell shell(app);
  shell.setup();

  if (argc == 3) {
    auto args = nlohmann::json::parse(argv[2], nullptr, false);
    if (args.is_discarded()) {
      std::fprintf(stderr, "jvx-invoke: the arguments are not JSON\n");
      return 2;
    }
    call(shell, argv[1], args);
    return 0;
  }
  if (argc != 1) {
    std::fprintf(stderr, "usage: jvx-invoke [NAME 'JSON-ARGS']\n");
    return 2;
  }

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    auto message = nlohmann::json::parse(line, nullptr, false);
    if (message.is_discarded() || !message.is_object() || !message.contains("cmd") ||
        !message["cmd"].is_string()) {
      std::fprintf(stderr, "jvx-invoke: not a call: %s\n", line.c_str());
      return 2;
    }
    call(shell, message["cmd"].get<std::string>(),
         message.contains("args") ? message["args"] : nlohmann::json::object());
  }
  return 0;
}
