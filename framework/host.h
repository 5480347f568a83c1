// The interface the application uses to run: a builder that takes the
// plug-ins, the setup hook, the command handler and the application context,
// and the host it builds, which runs the event loop on the calling thread.
// The toolkit stays behind this interface (gtk_webkit_host.cpp).
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "framework/bridge.h"
#include "framework/context.h"
#include "framework/plugin.h"
#include "framework/reply.h"

namespace framework {

class Host;

// Called once, on the main thread, after the configured window exists and
// before the page's first call is delivered.
using SetupHook = std::function<void(Host& host)>;

// Builds a plug-in when the host is built, from the finished context (the
// updater reads its settings there).
using PluginFactory = std::function<std::shared_ptr<Plugin>(const ApplicationContext& context)>;

struct HostOptions {
  // Lets a WebDriver session drive the window (--automation).
  bool automation = false;
  // No window: calls are read as lines of the relay's message form from
  // standard input and answered, like events, as lines on standard output
  // (--headless).
  bool headless = false;
  // The toolkit's own options as given (see toolkit_option_span), handed to
  // the toolkit when the window host starts.
  std::vector<std::string> toolkit_args;
};

// A window's or a monitor's size in the toolkit's (logical) pixels.
struct WindowSize {
  int width = 0;
  int height = 0;
  bool operator==(const WindowSize&) const = default;
};

// The size a window opens at: the configured size where it fits the
// monitor's work area (the screen less panels and docks), else the work
// area's in that direction, and never more than the screen. A work area or
// screen that is unknown (a side of 0 or less) bounds nothing.
WindowSize fitted_window_size(WindowSize configured, WindowSize work_area, WindowSize screen);

// Reads --automation, --headless and the toolkit's own options; other
// arguments are left alone.
HostOptions parse_host_options(int argc, char** argv);

// How many arguments from argv[i] on make one of the toolkit's own options:
// 1 for "--display=:1" or "--g-fatal-warnings", 2 for "--display :1", 0
// when argv[i] is none, -1 for one that takes a value with none after it.
// They are the display ("--display"), the X resource class and name
// ("--class", "--name"), modules ("--gtk-module"), debug flags
// ("--gtk-debug", "--gtk-no-debug", "--gdk-debug", "--gdk-no-debug") and
// "--g-fatal-warnings".
int toolkit_option_span(int argc, char** argv, int i);

class Host {
 public:
  virtual ~Host() = default;

  // Runs the event loop on the calling thread until the application exits
  // (the last window closed, or exit()) and returns the exit status. A
  // failure of the host's own setup (a window that cannot be created) is
  // reported on standard error as "Failed to setup app: " + the cause.
  virtual int run() = 0;

  // Any thread: ends the event loop with `status`.
  virtual void exit(int status) = 0;

  // Any thread: gives up the claim to be the user's one running instance,
  // so that a program started now (an update that replaces this one) runs
  // as the instance instead of handing over to this one, which is ending.
  virtual void release_single_instance() {}

  // Any thread: delivers the event to every listener of the page, in the
  // order they listened.
  void emit(std::string_view event, std::string payload_json) {
    events_->emit(event, std::move(payload_json));
  }

  const ApplicationContext& context() const { return context_; }

 protected:
  Host(ApplicationContext context, std::shared_ptr<EventBus> events)
      : context_(std::move(context)), events_(std::move(events)) {}

  ApplicationContext context_;
  std::shared_ptr<EventBus> events_;
};

class Builder {
 public:
  Builder();

  Builder& plugin(PluginFactory factory);
  Builder& plugin(std::shared_ptr<Plugin> plugin);
  Builder& setup(SetupHook hook);
  Builder& invoke_handler(CommandHandler handler);
  Builder& options(HostOptions options);
  // The per-user local application data directory; the window keeps the
  // web view's data below it.
  Builder& data_dir(std::filesystem::path dir);

  // The events of the host-to-be, for code that is wired up before the host
  // exists (the shell's app handle): what is emitted before the page
  // listens is dropped.
  std::shared_ptr<EventBus> events() const { return events_; }

  // Builds the host from the context: the window toolkit is initialised
  // here (a missing display fails), the plug-ins are built in the order
  // they were added. Fails with the cause; the builder is spent afterwards.
  base::Result<std::unique_ptr<Host>> build(ApplicationContext context);

  // What the backends take over.
  struct Parts {
    std::vector<PluginFactory> plugins;
    SetupHook setup;
    CommandHandler handler;
    HostOptions options;
    std::filesystem::path data_dir;
    std::shared_ptr<EventBus> events;
  };

 private:
  Parts parts_;
  std::shared_ptr<EventBus> events_;
};

// The backends. Each fails when it cannot start (no display for the window).
base::Result<std::unique_ptr<Host>> make_window_host(ApplicationContext context, Builder::Parts parts);
base::Result<std::unique_ptr<Host>> make_headless_host(ApplicationContext context, Builder::Parts parts);

// The bridge both backends route calls through, with the core queries and
// the plug-ins from the context.
std::unique_ptr<Bridge> make_bridge(const ApplicationContext& context, Builder::Parts& parts,
                                    Bridge::WindowQuery window_query);

}  // namespace framework
