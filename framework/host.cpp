// The builder and what both backends share.
#include "framework/host.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace framework {

namespace {

constexpr std::array<std::string_view, 8> kToolkitValued = {"--display",    "--class",       "--name",
                                                            "--gtk-module", "--gtk-debug",   "--gtk-no-debug",
                                                            "--gdk-debug",  "--gdk-no-debug"};
constexpr std::string_view kToolkitFlag = "--g-fatal-warnings";

}  // namespace

int toolkit_option_span(int argc, char** argv, int i) {
  // An index outside the arguments, or a null entry, counts as no option, so the caller needs no
  // check of its own.
  if (i < 0 || i >= argc || argv[i] == nullptr) return 0;
  const std::string_view arg = argv[i];
  if (arg == kToolkitFlag) return 1;
  for (std::string_view name : kToolkitValued) {
    if (!arg.starts_with(name)) continue;
    // What follows the name decides: "--display=:1" leaves "=:1" and spans 1, a bare "--display"
    // spans 2 or, as the last argument, gives -1, and "--displays" leaves "s", matches no other
    // name and ends at 0.
    const std::string_view rest = arg.substr(name.size());
    if (rest.starts_with('=')) return 1;
    if (rest.empty()) return i + 1 < argc && argv[i + 1] != nullptr ? 2 : -1;
  }
  return 0;
}

WindowSize fitted_window_size(WindowSize configured, WindowSize work_area, WindowSize screen) {
  // Each side is fitted by itself: 1200 wanted, with an area of 1000 and a screen of 1100, gives
  // 1000; with the area unknown (0) it gives 1100. The final max keeps a configured size of 0 or
  // less from reaching the toolkit.
  auto fit = [](int wanted, int area, int whole) {
    if (area > 0) wanted = std::min(wanted, area);
    if (whole > 0) wanted = std::min(wanted, whole);
    return std::max(wanted, 1);
  };
  return {fit(configured.width, work_area.width, screen.width),
          fit(configured.height, work_area.height, screen.height)};
}

HostOptions parse_host_options(int argc, char** argv) {
  HostOptions options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
    if (std::strcmp(argv[i], "--headless") == 0) options.headless = true;
    // A span of -1, an option lacking its value, is passed over here just like 0 and does not
    // reach toolkit_args.
    if (const int span = toolkit_option_span(argc, argv, i); span > 0) {
      for (int k = 0; k < span; ++k) options.toolkit_args.emplace_back(argv[i + k]);
      // The loop's own ++i takes the last step. Skipping the value keeps it from being read as an
      // option: in "--display --headless" the second word is the display's value and headless
      // stays false.
      i += span - 1;
    }
  }
  return options;
}

Builder::Builder() : events_(std::make_shared<EventBus>()) {}

Builder& Builder::plugin(PluginFactory factory) {
  parts_.plugins.push_back(std::move(factory));
  return *this;
}

Builder& Builder::plugin(std::shared_ptr<Plugin> plugin) {
  // The wrapper ignores the context and hands out the same instance each time it is called. The
  // parameter hides the method's name, hence this->.
  return this->plugin([plugin = std::move(plugin)](const ApplicationContext&) { return plugin; });
}

Builder& Builder::setup(SetupHook hook) {
  parts_.setup = std::move(hook);
  return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
  parts_.handler = std::move(handler);
  return *this;
}

Builder& Builder::options(HostOptions options) {
  parts_.options = options;
  return *this;
}

Builder& Builder::data_dir(std::filesystem::path dir) {
  parts_.data_dir = std::move(dir);
  return *this;
}

base::Result<std::unique_ptr<Host>> Builder::build(ApplicationContext context) {
  if (context.config.windows.empty() && !parts_.options.headless)
    return base::fail("no window is configured");
  // Copied, not moved, so that events() still returns the bus the host uses after the build.
  parts_.events = events_;
  if (parts_.options.headless) return make_headless_host(std::move(context), std::move(parts_));
  return make_window_host(std::move(context), std::move(parts_));
}

std::unique_ptr<Bridge> make_bridge(const ApplicationContext& context, Builder::Parts& parts,
                                    Bridge::WindowQuery window_query) {
  auto bridge =
      std::make_unique<Bridge>(Bridge::AppInfo{context.package.name, context.config.version},
                               context.permissions, parts.handler, parts.events, std::move(window_query));
  for (auto& factory : parts.plugins) {
    // A factory may return null to add no plug-in for this context.
    if (auto plugin = factory(context)) bridge->add_plugin(std::move(plugin));
  }
  return bridge;
}

}  // namespace framework
