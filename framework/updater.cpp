// The "updater" plug-in: its own thread runs check, download and install one
// at a time; the steps themselves are in updater_manifest.cpp,
// updater_download.cpp, updater_signature.cpp, updater_archive.cpp and
// updater_install.cpp.
#include "framework/updater.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "base/json_writer.h"
#include "base/system_error.h"
#include "framework/process.h"
#include "framework/services_args.h"
#include "framework/updater_steps.h"

namespace framework::updater {

namespace stdfs = std::filesystem;

namespace {

// The text of a version, for messages.
std::string version_text(const Version& v) {
  // Builds the semantic version form: numbers 2, 1, 0 with pre-release parts "rc" and "1" and
  // build "5" give "2.1.0-rc.1+5". check() passes this text to parse_manifest as the version to
  // beat.
  std::string text = std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
  for (std::size_t i = 0; i < v.pre_release.size(); ++i) text += (i == 0 ? "-" : ".") + v.pre_release[i];
  if (!v.build.empty()) text += "+" + v.build;
  return text;
}

}  // namespace

// A downloaded package: a file in the install folder that has no name any
// more (it goes with its descriptor), mapped for the signature check and
// the unpacking.
struct UpdaterPlugin::Downloaded {
  // Version and signature travel with the bytes, because a later check can replace pending_ before
  // install runs.
  std::string version;
  std::string signature;
  int fd = -1;
  void* data = nullptr;
  std::size_t size = 0;

  Downloaded() = default;
  // The object owns the descriptor and the mapping; a copy would unmap and close them a second
  // time.
  Downloaded(const Downloaded&) = delete;
  Downloaded& operator=(const Downloaded&) = delete;
  ~Downloaded() {
    // size must still be the length that map() mapped. The mapping and the descriptor are released
    // independently, so an object whose map() failed still closes its file.
    if (data != nullptr) ::munmap(data, size);
    if (fd >= 0) ::close(fd);
  }
  std::span<const std::uint8_t> bytes() const {
    return data == nullptr ? std::span<const std::uint8_t>()
                           : std::span(static_cast<const std::uint8_t*>(data), size);
  }
  // Maps what was written; an empty file has nothing to map.
  base::Status map() {
    struct stat info {};
    // The size is read from the file itself, so it covers exactly what the transfer wrote.
    if (::fstat(fd, &info) != 0)
      return base::fail("Cannot read the downloaded package: " + base::system_error_text(errno));
    size = static_cast<std::size_t>(info.st_size);
    // mmap refuses a length of zero, so data stays null and bytes() answers an empty span.
    if (size == 0) return {};
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    // mmap reports failure with MAP_FAILED, not null. data is set only after this test, since the
    // destructor and bytes() take any non-null value for a real mapping.
    if (mapped == MAP_FAILED)
      return base::fail("Cannot read the downloaded package: " + base::system_error_text(errno));
    data = mapped;
    return {};
  }
};

// thread_ is the last member declared, so the worker starts after the mutex, the queue and the
// flag exist. Moving it up in the class would let worker() use members that are not built yet.
UpdaterPlugin::UpdaterPlugin(Settings settings, Hooks hooks)
    : settings_(std::move(settings)), hooks_(std::move(hooks)), thread_([this] { worker(); }) {}

UpdaterPlugin::~UpdaterPlugin() {
  {
    // The flag changes under the mutex so that the worker cannot test it, miss the notification
    // and then sleep for good.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // The exit hook may end the process from the updater's own thread.
  if (thread_.get_id() == std::this_thread::get_id()) {
    // A thread cannot join itself, and destroying a std::thread that is still joinable terminates
    // the program.
    thread_.detach();
  } else if (thread_.joinable()) {
    // Waits for the job in progress to finish, which can be a whole download.
    thread_.join();
  }
}

void UpdaterPlugin::post(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void UpdaterPlugin::worker() {
  while (true) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // The predicate is tested before sleeping, so a job posted before the worker got here is not
      // missed.
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      // Jobs left at the end are dropped; their replies answer on their own.
      if (stopping_) return;
      // The job is moved out and the lock released before it runs; otherwise post() would block
      // its caller for as long as a download takes.
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

// Runs on the caller's thread and only reads arguments and queues work. The answer comes later
// from the worker through the shared reply, except for bad arguments and unknown commands, which
// are rejected at once.
void UpdaterPlugin::invoke(std::string_view command, const nlohmann::json& args, ReplyPtr reply) {
  std::optional<std::string> on_event;
  if (command == "download" || command == "download_and_install") {
    auto name = args::optional_text(command, "onEvent", args);
    if (!name) return reply->reject(name.error());
    on_event = *name;
  }
  if (command == "check") {
    post([this, reply] {
      auto answer = check();
      answer ? reply->resolve(std::move(*answer)) : reply->reject(answer.error());
    });
  } else if (command == "download") {
    post([this, reply, on_event] {
      auto done = download(on_event);
      done ? reply->resolve("null") : reply->reject(done.error());
    });
  } else if (command == "install") {
    // install() resolves the reply itself, because it must answer before it ends the process; only
    // a failure is answered here. The lambda is mutable because install() takes the reply by
    // non-const reference.
    post([this, reply]() mutable {
      auto done = install(reply);
      if (!done) reply->reject(done.error());
    });
  } else if (command == "download_and_install") {
    post([this, reply, on_event]() mutable {
      auto done = download(on_event);
      // Installs only after a successful download; done then holds the error of whichever step
      // failed.
      if (done) done = install(reply);
      if (!done) reply->reject(done.error());
    });
  } else {
    reply->reject("Command " + std::string(command) + " not found in plugin updater");
  }
}

// install_root_for may create the per-user folder, so only download() and install() come through
// here, while check() uses newest_version().
base::Result<stdfs::path> UpdaterPlugin::install_root() const {
  if (!settings_.install_root.empty()) return settings_.install_root;
  auto program = running_program();
  if (!program) return base::fail(program.error());
  return install_root_for(*program, settings_.user_root);
}

base::Result<Version> UpdaterPlugin::newest_version() const {
  auto running = parse_version(settings_.current_version);
  if (!running) return base::fail(running.error());
  // Looked up without making the per-user folder: a check changes nothing.
  std::optional<stdfs::path> root;
  if (!settings_.install_root.empty()) {
    root = settings_.install_root;
  } else if (auto program = running_program()) {
    // When the program's path is unknown, root stays empty and the running version alone is the
    // baseline.
    root = versioned_root_of(*program);
    if (!root && !settings_.user_root.empty()) root = settings_.user_root;
  }
  if (root) {
    // With 2.0.0 running and "current" naming 2.1.0 the answer is 2.1.0, so a manifest offering
    // 2.1.0 counts as nothing new.
    if (auto installed = installed_version(*root); installed && compare(*installed, *running) > 0)
      return *installed;
  }
  return *running;
}

base::Result<std::string> UpdaterPlugin::check() {
  // The earlier offer goes first, so after a failed or empty check download() has nothing to
  // fetch. A package already downloaded is kept.
  pending_.reset();
  if (settings_.endpoints.empty()) return base::fail("No update endpoint is configured");
  auto newest = newest_version();
  if (!newest) return base::fail(newest.error());
  const std::string baseline = version_text(*newest);
  std::string errors;
  // Endpoints are tried in order and only an error moves on to the next. The first manifest that
  // parses decides, even when it offers no update.
  for (const std::string& endpoint : settings_.endpoints) {
    auto text = https_get(endpoint, settings_.ca_file, kManifestLimit);
    base::Result<std::optional<Update>> update =
        text ? parse_manifest(*text, baseline, settings_.platform)
             : base::Result<std::optional<Update>>(base::fail(text.error()));
    if (!update) {
      if (!errors.empty()) errors += "; ";
      errors += update.error();
      continue;
    }
    if (!update->has_value()) return std::string("null");
    Update found = **update;
    // The page is told the running version, not the baseline: with 2.0.0 running, 2.1.0 installed
    // and 2.2.0 offered, currentVersion is "2.0.0".
    found.current_version = settings_.current_version;
    base::json::Writer out;
    out.begin_object();
    out.key("version").value(found.version);
    out.key("currentVersion").value(found.current_version);
    out.key("date");
    found.date ? out.value(*found.date) : out.null();
    out.key("body");
    found.notes ? out.value(*found.notes) : out.null();
    out.key("rawJson").raw(found.raw_json);
    out.end_object();
    // Remembered only now, for download(). It stays set after a download, so a failed one can be
    // repeated without a new check.
    pending_ = found;
    return out.take();
  }
  // Reached only when every endpoint failed; the text joins their errors with "; ".
  return base::fail(errors);
}

base::Status UpdaterPlugin::download(const std::optional<std::string>& on_event) {
  if (!pending_) return base::fail("No update to download: the last check found none");
  const Update update = *pending_;
  // The previous package is released before the new one arrives, which frees its disk space and
  // leaves install() nothing old to use if this download fails.
  downloaded_.reset();
  auto emit = [&](std::string json) {
    if (on_event && hooks_.emit_progress) hooks_.emit_progress(*on_event, std::move(json));
  };
  Progress progress;
  // These callbacks capture locals by reference, which holds because https_download calls them
  // only while it runs.
  progress.started = [&](std::optional<std::uint64_t> length) {
    base::json::Writer out;
    out.begin_object().key("event").value("Started").key("data").begin_object().key("contentLength");
    length ? out.value(static_cast<std::int64_t>(*length)) : out.null();
    out.end_object().end_object();
    emit(out.take());
  };
  progress.chunk = [&](std::size_t length) {
    base::json::Writer out;
    out.begin_object().key("event").value("Progress").key("data").begin_object();
    out.key("chunkLength").value(static_cast<std::int64_t>(length)).end_object().end_object();
    emit(out.take());
  };

  // In the install folder, where the package is unpacked: the space it
  // needs is counted where it is used.
  auto root = install_root();
  if (!root) return base::fail(root.error());
  auto file = std::make_unique<Downloaded>();
  // mkostemp replaces the X characters inside this string, so name then holds the real path that
  // unlink needs.
  std::string name = (*root / ".download-XXXXXX").string();
  file->fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (file->fd < 0)
    return base::fail("Cannot store the download in " + root->string() + ": " +
                      base::system_error_text(errno));
  ::unlink(name.c_str());

  if (auto fetched =
          https_download(update.url, settings_.ca_file, file->fd, settings_.package_limit, progress);
      !fetched)
    return fetched;
  // Tells the page that all bytes have arrived, not that the package is accepted: mapping and
  // signature check follow and can still fail the command.
  emit(R"({"event":"Finished"})");
  if (auto mapped = file->map(); !mapped) return mapped;
  if (auto verified = verify_package(file->bytes(), update.signature, settings_.pubkey, update.version);
      !verified)
    return verified;
  file->version = update.version;
  file->signature = update.signature;
  // Only a package that passed verification gets here; on the earlier returns the local pointer
  // closes the nameless file and its space is freed.
  downloaded_ = std::move(file);
  return {};
}

base::Status UpdaterPlugin::install(ReplyPtr& reply) {
  if (!downloaded_) return base::fail("No downloaded update to install");
  // Takes the package out of the plug-in, so one download serves one attempt: after any failure
  // below, install needs a new download.
  const std::unique_ptr<Downloaded> package = std::move(downloaded_);
  // Checked again here: install may run long after the download.
  if (auto verified =
          verify_package(package->bytes(), package->signature, settings_.pubkey, package->version);
      !verified)
    return verified;
  auto version = parse_version(package->version);
  auto current = parse_version(settings_.current_version);
  if (!version || !current) return base::fail(!version ? version.error() : current.error());
  // An equal version is refused too: 2.0.0 over 2.0.0 compares as 0.
  if (compare(*version, *current) <= 0)
    return base::fail("The update's version " + package->version + " is not newer than the running version " +
                      settings_.current_version);
  auto found = install_root();
  if (!found) return base::fail(found.error());
  const stdfs::path root = *found;
  // Also against what is installed there: an older program started on
  // fallback (the packaged one) must not take the place of a newer one.
  if (auto installed = installed_version(root); installed && compare(*version, *installed) <= 0)
    return base::fail("The update's version " + package->version +
                      " is not newer than the installed version " + version_text(*installed));
  auto installed = install_package(package->bytes(), package->version, root);
  if (!installed) return base::fail(installed.error());

  // Unpacking is done while application commands may still run; only the switch to the new program
  // waits for them.
  if (hooks_.wait_until_idle) hooks_.wait_until_idle();
  // The path goes through the link, so this starts what install_package has just made current.
  const stdfs::path program = root / kCurrentLink / kAppProgram;
  auto started = hooks_.start_program ? hooks_.start_program(program) : process::start_detached(program);
  if (!started) {
    // The running version stays the one that starts next time: the link
    // goes back, or goes when this was the first installation there, so
    // that a launcher keeps starting the installed program.
    if (installed->previous) {
      (void)point_current_at(root, *installed->previous);
    } else {
      (void)::unlink((root / kCurrentLink).c_str());
    }
    return base::fail("The new version is installed but cannot start: " + started.error());
  }
  // Answer before exiting, since nothing can be sent once the process ends.
  reply->resolve("null");
  if (hooks_.exit_application) {
    hooks_.exit_application();
  } else {
    std::exit(0);
  }
  // Reached when the exit hook returns. Success keeps the caller from rejecting a reply that is
  // already resolved.
  return {};
}

}  // namespace framework::updater
