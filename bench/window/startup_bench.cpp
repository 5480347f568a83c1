// Start-up of the application window against a bare WebKitGTK window that
// shows an empty page: the time from starting the process to the first call
// of the page answered. The two run alternately, one fresh process per run;
// the medians, the minimums and their ratios are printed with the load
// average. Needs a display (run under xvfb-run): startup_bench [runs]
//
// --app is the application itself (shell::run: every plug-in, the updater
// included, the setup hook, the dispatcher, the context thread, the window
// host) on its own page; --bare is WebKitGTK alone, an empty document whose
// only script makes one call that the handler answers at once. Both report
// from the same place: this program interposes the web view's reply
// function, so the first reply handed back to a page ends the run.
#include <dlfcn.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/context.h"
#include "shell/run.h"

extern char** environ;

namespace {

// A run that has not answered by then has failed.
constexpr int kChildTimeoutMs = 60000;

long long now_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// The parent's clock reading when it started this process; none in the
// parent itself, which never answers a page.
long long started_ns() {
  const char* t0 = std::getenv("QV_BENCH_T0");
  return t0 ? std::atoll(t0) : 0;
}

void report_and_exit(long long t0) {
  std::printf("%.3f\n", static_cast<double>(now_ns() - t0) / 1e6);
  std::fflush(stdout);
  std::_Exit(0);
}

gboolean bare_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), "{}");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

int run_bare(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const framework::WindowConfig window_config = framework::build_application_context().config.windows.front();
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "qv", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::qv", G_CALLBACK(bare_message), nullptr);
  WebKitUserScript* script = webkit_user_script_new(
      "window.webkit.messageHandlers.qv.postMessage('first');", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(window_config.width),
                              static_cast<int>(window_config.height));
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><html><head></head><body></body></html>",
                            "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 1;
}

// Starts this program in `mode` with a home of its own and answers the
// milliseconds it reports, or a negative number when it reports nothing in
// time (then it is killed).
double run_child(const char* self, const char* mode, const std::string& home) {
  int out[2];
  if (pipe(out) != 0) return -1;
  std::string home_env = "HOME=" + home;
  std::string data_env = "XDG_DATA_HOME=" + home + "/data";
  std::string cache_env = "XDG_CACHE_HOME=" + home + "/cache";
  // The application's update check goes to loopback.
  std::vector<std::string> env_strings = {"", home_env, data_env, cache_env,
                                          "QV_UPDATER_ENDPOINT=" QV_TEST_UPDATER_ENDPOINT};
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "HOME=", 5) && std::strncmp(*e, "XDG_DATA_HOME=", 14) &&
        std::strncmp(*e, "XDG_CACHE_HOME=", 15) && std::strncmp(*e, "QV_BENCH_T0=", 12) &&
        std::strncmp(*e, "QV_UPDATER_", 11)) {
      env_strings.emplace_back(*e);
    }
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  char* argv[] = {const_cast<char*>(self), const_cast<char*>(mode), nullptr};
  pid_t pid;
  // The clock is read right before the spawn, so building the environment
  // does not count.
  env_strings[0] = "QV_BENCH_T0=" + std::to_string(now_ns());
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  int rc = posix_spawn(&pid, self, &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    return -1;
  }
  std::string text;
  const long long deadline = now_ns() + kChildTimeoutMs * 1000000LL;
  for (;;) {
    const long long left_ms = (deadline - now_ns()) / 1000000LL;
    pollfd fd{out[0], POLLIN, 0};
    if (left_ms <= 0 || poll(&fd, 1, static_cast<int>(left_ms)) <= 0) {
      std::fprintf(stderr, "%s: no call answered within %d ms\n", mode, kChildTimeoutMs);
      kill(pid, SIGKILL);
      text.clear();
      break;
    }
    char buf[256];
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return text.empty() ? -1 : std::atof(text.c_str());
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double min_of(const std::vector<double>& v) {
  return *std::min_element(v.begin(), v.end());
}

std::string load_average() {
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) != 3) return "unknown";
  char text[64];
  std::snprintf(text, sizeof text, "%.2f %.2f %.2f", load[0], load[1], load[2]);
  return text;
}

}  // namespace

// The web view's reply to a page's call, interposed: the first reply ends a
// child run. The program's own definition takes the place of the library's
// for every caller in this process; the library's is reached behind it.
extern "C" void webkit_script_message_reply_return_value(WebKitScriptMessageReply* reply, JSCValue* value) {
  using Real = void (*)(WebKitScriptMessageReply*, JSCValue*);
  static const Real real =
      reinterpret_cast<Real>(dlsym(RTLD_NEXT, "webkit_script_message_reply_return_value"));
  real(reply, value);
  if (const long long t0 = started_ns()) report_and_exit(t0);
}

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--app") == 0) {
    char* app_argv[] = {argv[0], nullptr};
    return shell::run(1, app_argv);
  }
  if (argc > 1 && std::strcmp(argv[1], "--bare") == 0) return run_bare(argc, argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  char home[] = "/tmp/qv-startup-bench-XXXXXX";
  if (!mkdtemp(home)) return 1;
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string load_before = load_average();
  // One warm-up of each fills the page cache and WebKit's own caches.
  run_child(self.c_str(), "--app", home);
  run_child(self.c_str(), "--bare", home);
  std::vector<double> app, bare, ratios;
  for (int i = 0; i < runs; ++i) {
    // Alternate which goes first, so drift in the machine's load hits both.
    const bool app_first = i % 2 == 0;
    double a = 0, b = 0;
    if (app_first) a = run_child(self.c_str(), "--app", home);
    b = run_child(self.c_str(), "--bare", home);
    if (!app_first) a = run_child(self.c_str(), "--app", home);
    if (a < 0 || b < 0) {
      std::fprintf(stderr, "a run failed (is there a display?)\n");
      std::filesystem::remove_all(home);
      return 1;
    }
    app.push_back(a);
    bare.push_back(b);
    ratios.push_back(a / b);
  }
  std::filesystem::remove_all(home);
  std::printf(
      "start to the first call answered, %d runs each, interleaved (load average %s before, %s after):\n",
      runs, load_before.c_str(), load_average().c_str());
  std::printf("  application window             median %8.1f ms, min %8.1f ms\n", median(app), min_of(app));
  std::printf("  bare WebKitGTK, empty page     median %8.1f ms, min %8.1f ms\n", median(bare), min_of(bare));
  std::printf("  ratio (of medians / of mins)   %8.2f / %.2f; per-run ratio median %.2f, min %.2f\n",
              median(app) / median(bare), min_of(app) / min_of(bare), median(ratios), min_of(ratios));
  return 0;
}
