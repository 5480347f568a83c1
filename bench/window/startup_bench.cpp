// Start-up of the application window against a bare WebKitGTK window that
// loads the same page: the time from starting the process to the page's
// first application command answered. The two run alternately, one fresh
// process per run, and the medians are compared. Needs a display (run under
// xvfb-run): startup_bench [runs]
//
// --app assembles the application as lib::run does (plug-ins, setup hook,
// dispatcher, context thread, window host); --bare is WebKitGTK alone with
// the same asset table, the same relay and a handler that answers at once.
#include <gtk/gtk.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "framework/bridge.h"
#include "framework/context.h"
#include "framework/fs.h"
#include "framework/host.h"
#include "framework/open.h"
#include "framework/paths.h"
#include "lib/app_handle_impl.h"
#include "lib/run.h"
#include "lib/shell.h"

extern char** environ;

namespace {

long long now_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// The parent's clock reading when it started this process.
long long started_ns() {
  const char* t0 = std::getenv("QV_BENCH_T0");
  return t0 ? std::atoll(t0) : now_ns();
}

void report_and_exit(long long t0) {
  std::printf("%.3f\n", static_cast<double>(now_ns() - t0) / 1e6);
  std::fflush(stdout);
  std::_Exit(0);
}

int run_app(int argc, char** argv) {
  const long long t0 = started_ns();
  framework::Builder builder;
  builder.options(framework::parse_host_options(argc, argv));
  auto data_dir = framework::paths::app_local_data_dir();
  if (!data_dir) return 1;
  builder.data_dir(*data_dir);
  builder.plugin(std::make_shared<framework::paths::PathPlugin>(*data_dir, framework::paths::home_dir()));
  builder.plugin(std::make_shared<framework::open::ShellPlugin>());
  builder.plugin(std::make_shared<framework::fs::FsPlugin>(*data_dir));
  auto events = builder.events();
  auto app = std::make_shared<lib::ShellAppHandle>(
      [events](std::string_view event, std::string payload) { events->emit(event, std::move(payload)); },
      lib::default_filter_program());
  auto shell = std::make_shared<lib::Shell>(app);
  builder.setup([shell](framework::Host&) { shell->setup(); });
  builder.invoke_handler([shell, t0](const std::string& name, const nlohmann::json& args, const framework::Caller&,
                                     framework::ReplyPtr reply) {
    if (!lib::find_command_kind(name)) return false;
    auto timed = std::make_shared<framework::Reply>([reply, t0](bool ok, std::string payload) {
      if (ok) {
        reply->resolve(std::move(payload));
      } else {
        reply->reject(std::move(payload));
      }
      report_and_exit(t0);
    });
    return shell->invoke_handler(name, args, std::move(timed));
  });
  auto context = lib::build_context_on_thread(framework::build_application_context);
  if (!context) return 1;
  auto host = builder.build(std::move(*context));
  if (!host) return 1;
  return (*host)->run();
}

struct Bare {
  framework::ApplicationContext context;
  long long t0;
};

void bare_serve(WebKitURISchemeRequest* request, gpointer data) {
  auto* bare = static_cast<Bare*>(data);
  const framework::Asset* hit = framework::lookup_asset(bare->context.assets, webkit_uri_scheme_request_get_path(request));
  auto body = framework::decode_asset(*hit);
  std::string type = framework::media_type(hit->path, *body);
  auto* owned = new std::string(std::move(*body));
  GBytes* bytes =
      g_bytes_new_with_free_func(owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

gboolean bare_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* bare = static_cast<Bare*>(data);
  gchar* text = jsc_value_to_string(value);
  bool command = std::strstr(text, "\"cmd\":\"plugin:") == nullptr;
  auto message = nlohmann::json::parse(text, nullptr, false);
  g_free(text);
  std::string envelope = framework::reply_envelope(message.value("id", 0), true, command ? "12.0" : "\"2.0.0\"");
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), envelope.c_str());
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  if (command) report_and_exit(bare->t0);
  return TRUE;
}

int run_bare(int argc, char** argv) {
  const long long t0 = started_ns();
  gtk_init(&argc, &argv);
  Bare bare{framework::build_application_context(), t0};
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "qvjvx", bare_serve, &bare, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "qvjvx");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(webkit_web_context_get_security_manager(context), "qvjvx");
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "qv", "qv-bridge");
  g_signal_connect(content, "script-message-with-reply-received::qv", G_CALLBACK(bare_message), &bare);
  std::string relay(framework::relay_script());
  WebKitUserScript* script = webkit_user_script_new_for_world(relay.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, "qv-bridge",
                                                              nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1920, 1080);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "qvjvx://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 1;
}

double run_child(const char* self, const char* mode, const std::string& home) {
  int out[2];
  if (pipe(out) != 0) return -1;
  std::string t0 = "QV_BENCH_T0=" + std::to_string(now_ns());
  std::string home_env = "HOME=" + home;
  std::string data_env = "XDG_DATA_HOME=" + home + "/data";
  std::vector<std::string> env_strings = {t0, home_env, data_env};
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "HOME=", 5) && std::strncmp(*e, "XDG_DATA_HOME=", 14) && std::strncmp(*e, "QV_BENCH_T0=", 12)) {
      env_strings.emplace_back(*e);
    }
  }
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  char* argv[] = {const_cast<char*>(self), const_cast<char*>(mode), nullptr};
  pid_t pid;
  // The clock reading is taken again right before the spawn, so building
  // the environment does not count.
  env_strings[0] = "QV_BENCH_T0=" + std::to_string(now_ns());
  envp[0] = env_strings[0].data();
  int rc = posix_spawn(&pid, self, &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (rc != 0) return -1;
  std::string text;
  char buf[256];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return text.empty() ? -1 : std::atof(text.c_str());
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--app") == 0) return run_app(argc, argv);
  if (argc > 1 && std::strcmp(argv[1], "--bare") == 0) return run_bare(argc, argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  char home[] = "/tmp/qv-startup-bench-XXXXXX";
  if (!mkdtemp(home)) return 1;
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  // One warm-up of each fills the page cache and WebKit's own caches.
  run_child(self.c_str(), "--app", home);
  run_child(self.c_str(), "--bare", home);
  std::vector<double> app, bare;
  for (int i = 0; i < runs; ++i) {
    // Alternate which goes first, so drift in the machine's load hits both.
    const bool app_first = i % 2 == 0;
    double a = 0, b = 0;
    if (app_first) a = run_child(self.c_str(), "--app", home);
    b = run_child(self.c_str(), "--bare", home);
    if (!app_first) a = run_child(self.c_str(), "--app", home);
    if (a < 0 || b < 0) {
      std::fprintf(stderr, "a run failed (is there a display?)\n");
      return 1;
    }
    app.push_back(a);
    bare.push_back(b);
  }
  std::filesystem::remove_all(home);
  const double ma = median(app), mb = median(bare);
  std::printf("start to first command answered, median of %d runs:\n", runs);
  std::printf("  application window  %8.1f ms\n", ma);
  std::printf("  bare WebKitGTK      %8.1f ms\n", mb);
  std::printf("  ratio               %8.2f\n", ma / mb);
  return 0;
}
