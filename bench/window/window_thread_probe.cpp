// A timer on the window's thread of a program it is loaded into with
// LD_PRELOAD, for the window benchmarks: a tick every 5 ms on the main
// loop's default context, at the priority of the window's own events, and a
// line "<monotonic ns> <late ns>" appended to the file named by
// QV_WINDOW_PROBE_FILE for every tick that came more than 10 ms late. It
// starts only in the application (not in the web view's helper processes or
// the driver, which inherit the variable), and does nothing without the
// variable.
#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr gint64 kPeriodUs = 5000;
constexpr gint64 kReportedUs = 10000;
int out = -1;
gint64 last = 0;

gboolean tick(gpointer) {
  const gint64 now = g_get_monotonic_time();
  const gint64 late = now - last - kPeriodUs;
  last = now;
  if (late > kReportedUs) {
    char line[64];
    const int n = std::snprintf(line, sizeof line, "%lld %lld\n", static_cast<long long>(now) * 1000,
                                static_cast<long long>(late) * 1000);
    if (n > 0 && write(out, line, static_cast<size_t>(n)) < 0) return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

__attribute__((constructor)) void start() {
  const char* file = std::getenv("QV_WINDOW_PROBE_FILE");
  if (!file || !*file) return;
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return;
  exe[n] = '\0';
  const char* name = std::strrchr(exe, '/');
  if (std::strcmp(name ? name + 1 : exe, "qv-jvx-analyzer") != 0) return;
  out = open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (out < 0) return;
  last = g_get_monotonic_time();
  g_timeout_add(kPeriodUs / 1000, tick, nullptr);
}

}  // namespace
