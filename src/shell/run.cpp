// Start-up of the application: the plug-ins in their order, the setup hook,
// the dispatcher, the context from its own thread, then the host's loop.
#include "shell/run.h"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/system_error.h"
#include "base/write_guard.h"
#include "framework/fs.h"
#include "framework/host.h"
#include "framework/open.h"
#include "framework/paths.h"
#include "framework/process.h"
#include "framework/updater.h"
#include "shell/app_handle_impl.h"
#include "shell/command_line.h"
#include "shell/pooled_plugin.h"
#include "shell/shell.h"

namespace shell {
namespace {

struct ContextJob {
  const ContextBuilder* build;
  std::optional<framework::ApplicationContext> context;
  std::string fault;
};

void* context_thread(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  // Named by itself, before the builder runs: a name set by the creating
  // thread after pthread_create could come too late for the builder.
  pthread_setname_np(pthread_self(), "create-context");
  try {
    job->context = (*job->build)();
  } catch (const std::exception& e) {
    job->fault = e.what();
  } catch (...) {
    job->fault = "an exception that is not a std::exception";
  }
  return nullptr;
}

// Application commands under way, so that the updater can wait until none
// runs before it replaces the program.
class InFlight : public std::enable_shared_from_this<InFlight> {
 public:
  framework::ReplyPtr track(framework::ReplyPtr inner) {
    {
      std::lock_guard lock(mutex_);
      ++count_;
    }
    return std::make_shared<framework::Reply>(
        [self = shared_from_this(), inner](bool ok, std::string payload) {
          if (ok) {
            inner->resolve(std::move(payload));
          } else {
            inner->reject(std::move(payload));
          }
          std::lock_guard lock(self->mutex_);
          --self->count_;
          self->idle_.notify_all();
        });
  }

  void wait_until_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return count_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  int count_ = 0;
};

int fatal(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  return kStartupFailureStatus;
}

}  // namespace

base::Result<framework::ApplicationContext> build_context_on_thread(const ContextBuilder& build,
                                                                    std::size_t stack_bytes) {
  // The text names the stack the program asks for (kContextStackBytes);
  // another size is only ever a test's, which makes the creation fail.
  const std::string cannot = "unable to create thread with 8MiB stack: ";
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) return base::fail(cannot + base::system_error_text(rc));
  if (int rc = pthread_attr_setstacksize(&attr, stack_bytes); rc != 0) {
    pthread_attr_destroy(&attr);
    return base::fail(cannot + base::system_error_text(rc));
  }
  ContextJob job{&build, std::nullopt, {}};
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, context_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) return base::fail(cannot + base::system_error_text(rc));
  pthread_join(thread, nullptr);
  if (!job.context) {
    std::fprintf(stderr, "thread 'create-context' failed: %s\n", job.fault.c_str());
    return base::fail("the generated application context failed during creation");
  }
  return std::move(*job.context);
}

int run(int argc, char** argv) {
  return run_with(argc, argv, framework::build_application_context);
}

int run_with(int argc, char** argv, const ContextBuilder& build, std::size_t stack_bytes) {
  // "--help" and a bad option end before anything starts, with or without a
  // display. "--version" answers the built-in version and ends: the launcher
  // asks a per-user version this way before it starts it.
  const CommandLine command_line = read_command_line(argc, argv);
  switch (command_line.action) {
    case StartAction::help:
      std::fputs(usage_text().c_str(), stdout);
      std::fflush(stdout);
      return 0;
    case StartAction::bad_option:
      std::fprintf(stderr, "qv-jvx-analyzer: %s\n%s", command_line.problem.c_str(), usage_text().c_str());
      return kUsageStatus;
    case StartAction::version: {
      auto context = build_context_on_thread(build, stack_bytes);
      if (!context) return fatal(context.error());
      std::printf("%s\n", context->config.version.c_str());
      std::fflush(stdout);
      return 0;
    }
    case StartAction::run:
      break;
  }
  // The builder with its defaults, which include the core path service.
  framework::Builder builder;
  builder.options(framework::parse_host_options(argc, argv));
  // Created now, so the page's first writes into it (settings, recent
  // folders, filter files) succeed.
  auto data_dir = framework::paths::ensure_app_local_data_dir();
  if (!data_dir) return fatal("error while running application: " + data_dir.error());
  builder.data_dir(*data_dir);
  // Neither the page's file service nor a command's writer may change a
  // folder that holds programs; the commands' writers learn them here, before
  // any command can run.
  const std::vector<std::filesystem::path> program_folders = framework::paths::program_folders();
  base::set_guarded_folders(program_folders);
  // Nor may any write land in a hidden place of the home folder (shell
  // start-up files, autostart entries, keys), but for the data directory,
  // which holds the web view's cache too.
  if (auto home = framework::paths::home_dir()) base::set_home_folders(*home, {*data_dir});

  auto events = builder.events();
  auto in_flight = std::make_shared<InFlight>();
  auto host_slot = std::make_shared<std::atomic<framework::Host*>>(nullptr);
  // The shell first: its task pool runs the page's file-system and path
  // services too, not only the commands.
  auto app = std::make_shared<ShellAppHandle>(
      [events](std::string_view event, std::string payload) { events->emit(event, std::move(payload)); },
      default_filter_program(), filter_folder_in(*data_dir));
  auto shell = std::make_shared<Shell>(app);
  const PooledPlugin::Post on_pool = [shell](std::function<void()> job) { shell->post_task(std::move(job)); };
  builder.plugin(std::make_shared<PooledPlugin>(
      std::make_shared<framework::paths::PathPlugin>(*data_dir, framework::paths::home_dir()), on_pool));

  // The updater, from the configuration's settings. QV_UPDATER_ENDPOINT
  // (an HTTPS address) replaces the configured endpoint and
  // QV_UPDATER_CA_FILE names a PEM file of certificates to trust for it, so
  // that a test or a staging server can offer an update; the configured key
  // still has to verify every package.
  builder.plugin([in_flight, host_slot, events](const framework::ApplicationContext& context) {
    framework::updater::Settings settings;
    settings.current_version = context.config.version;
    settings.endpoints = context.config.updater.endpoints;
    settings.pubkey = context.config.updater.pubkey;
    if (const char* endpoint = std::getenv("QV_UPDATER_ENDPOINT"); endpoint && *endpoint)
      settings.endpoints = {endpoint};
    if (const char* ca_file = std::getenv("QV_UPDATER_CA_FILE"); ca_file && *ca_file)
      settings.ca_file = ca_file;
    // A program outside a versioned install folder (a system package, a
    // build tree) installs updates for its user in the per-user versions
    // folder, which lies outside the data directory the page writes in.
    if (auto versions = framework::paths::user_versions_dir()) settings.user_root = *versions;
    framework::updater::Hooks hooks;
    hooks.wait_until_idle = [in_flight] { in_flight->wait_until_idle(); };
    // The new version must become the user's instance, not hand over to
    // this one, which ends right after.
    hooks.start_program = [host_slot](const std::filesystem::path& program) {
      if (framework::Host* host = host_slot->load()) host->release_single_instance();
      return framework::process::start_detached(program);
    };
    hooks.exit_application = [host_slot] {
      if (framework::Host* host = host_slot->load()) host->exit(0);
    };
    hooks.emit_progress = [events](const std::string& name, std::string json) {
      events->emit(name, std::move(json));
    };
    return std::make_shared<framework::updater::UpdaterPlugin>(std::move(settings), std::move(hooks));
  });
  // The child-process service's open, on the hosts of the configured
  // addresses only (the user manual's).
  builder.plugin([](const framework::ApplicationContext& context) {
    return std::make_shared<framework::open::ShellPlugin>(
        framework::merged_scopes(context.config.capabilities).open_addresses);
  });
  // The file system, kept out of every folder that holds programs, its
  // reads to the data directory and the configured filter definition kinds,
  // on the task pool.
  builder.plugin(
      [data_dir = *data_dir, program_folders, on_pool](const framework::ApplicationContext& context) {
        return std::make_shared<PooledPlugin>(
            std::make_shared<framework::fs::FsPlugin>(
                data_dir, program_folders,
                framework::merged_scopes(context.config.capabilities).read_text_file_extensions),
            on_pool, fs_ordered_commands());
      });

  // The setup hook and the dispatcher of the application's commands.
  builder.setup([shell](framework::Host&) { shell->setup(); });
  builder.invoke_handler([shell, in_flight](const std::string& name, const nlohmann::json& args,
                                            const framework::Caller&, framework::ReplyPtr reply) {
    if (!find_command_kind(name)) return false;
    return shell->invoke_handler(name, args, in_flight->track(std::move(reply)));
  });

  // The context, on a thread of its own.
  auto context = build_context_on_thread(build, stack_bytes);
  if (!context) return fatal(context.error());

  // The host, and its loop for the rest of the process.
  auto host = builder.build(std::move(*context));
  if (!host) return fatal("error while running application: " + host.error());
  host_slot->store(host->get());
  int status = (*host)->run();
  // Tasks may still run on the shell's workers; the process ends here, as
  // when the window closes, without waiting for them.
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace shell
