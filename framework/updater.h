// The "updater" service: asks the update endpoint (HTTPS) for a newer
// version, downloads the package with progress events, verifies its minisign
// signature against the configured key before anything is unpacked, and
// installs it into the versioned install folder, or the per-user one when
// the running program has no versioned folder.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/result.h"
#include "framework/plugin.h"
#include "framework/semver.h"

namespace framework::updater {

// The two programs every package must hold at its top level.
inline constexpr std::string_view kAppProgram = "qv-jvx-analyzer";
inline constexpr std::string_view kFilterProgram = "qv_jvx_filters_tarn";
// The install folder's link to the version that starts.
inline constexpr std::string_view kCurrentLink = "current";

// The largest package the updater accepts: a package is a few tens of
// megabytes.
inline constexpr std::size_t kPackageLimit = std::size_t{1} << 30;

// The manifest's key for this build's platform ("linux-x86_64").
std::string platform_key();

// One newer version offered by the manifest for the platform.
struct Update {
  std::string version;
  std::string current_version;
  std::optional<std::string> date;   // the manifest's "pub_date"
  std::optional<std::string> notes;  // the manifest's "notes"
  std::string url;                   // the package, HTTPS
  std::string signature;             // Base64 of the minisign signature file
  std::string raw_json;              // the whole manifest, as compact JSON
};

// The manifest: {"version": text, "notes"?: text, "pub_date"?: text,
// "platforms": {<platform>: {"url": text, "signature": text}}}. Answers no
// update when the version is not newer than `current_version` or the
// manifest offers nothing for `platform`. Errors: not JSON, a missing or
// invalid "version", a platform entry without an HTTPS "url" or without a
// "signature".
base::Result<std::optional<Update>> parse_manifest(std::string_view text, std::string_view current_version,
                                                   std::string_view platform);

// Checks `package` against `signature` (Base64 of the signature file) with
// `pubkey` (Base64 of the public-key file) and requires the trusted comment
// to hold the word "version:" + `version`. Fails closed.
base::Status verify_package(std::span<const std::uint8_t> package, std::string_view signature,
                            std::string_view pubkey, std::string_view version);

// The install folder: one folder per version and the link "current" to the
// one that starts. install_package unpacks the tar.gz `package` into a new
// folder (regular files and folders only; absolute names, ".." and links
// are refused), requires both programs there as executable files, puts the
// folder in place as <root>/<version> and points "current" at it with one
// atomic rename. Answers the new folder and the link's earlier target.
struct Installed {
  std::filesystem::path folder;
  std::optional<std::filesystem::path> previous;
};
base::Result<Installed> install_package(std::span<const std::uint8_t> package, std::string_view version,
                                        const std::filesystem::path& root);
// Points <root>/current at `target` (a name inside root) atomically.
base::Status point_current_at(const std::filesystem::path& root, const std::filesystem::path& target);

// The version that "current" in the install folder `root` names, when it
// names a version folder by its plain name; nothing otherwise (no folder,
// no link, a link the updater did not make).
std::optional<Version> installed_version(const std::filesystem::path& root);
// The path of the running program.
base::Result<std::filesystem::path> running_program();
// The versioned install folder that holds `program`: the parent of its
// folder, when that folder's name is a version and the parent has a
// "current" link.
std::optional<std::filesystem::path> versioned_root_of(const std::filesystem::path& program);
// The install folder of the running program (versioned_root_of).
base::Result<std::filesystem::path> default_install_root();
// Where updates of `program` go: its versioned install folder when it has
// one, else `user_root` (paths::user_versions_dir), created with its parents
// when it does not exist yet (the first per-user installation), each folder
// it makes 0755 whatever the umask: the launcher starts nothing from a
// folder others may write. Errors: no user root given, a user root that is
// not a folder or cannot be created.
base::Result<std::filesystem::path> install_root_for(const std::filesystem::path& program,
                                                     const std::filesystem::path& user_root);

struct Settings {
  std::string current_version;         // "2.0.0"
  std::vector<std::string> endpoints;  // manifest addresses, tried in order; HTTPS only
  std::string pubkey;                  // Base64 of minisign's public-key file
  std::filesystem::path
      install_root;                 // empty: install_root_for(running_program(), user_root) at install time
  std::filesystem::path user_root;  // the per-user install folder (paths::user_versions_dir)
  std::string ca_file;              // a PEM file to trust instead of the system's store
  std::string platform = platform_key();
  std::size_t package_limit = kPackageLimit;  // the largest package accepted, in bytes
};

// Called on the updater's own thread.
struct Hooks {
  // Blocks until no application command is running.
  std::function<void()> wait_until_idle;
  // Starts the new version's program (process::start_detached fits).
  std::function<base::Status(const std::filesystem::path& program)> start_program;
  // Ends this process (after the install has answered the page).
  std::function<void()> exit_application;
  // Delivers one progress event (JSON text) to the page under the name
  // the page gave as `onEvent`.
  std::function<void(const std::string& event_name, std::string event_json)> emit_progress;
};

// "updater", each command on the updater's own thread, one at a time:
//   check {} -> null or {version, currentVersion, date, body, rawJson}
//   download {onEvent?: text} -> null (the checked update, verified, kept)
//   install {} -> null (the downloaded update; then wait, start, exit)
//   download_and_install {onEvent?: text} -> null
// Progress events: {"event":"Started","data":{"contentLength":n|null}},
// {"event":"Progress","data":{"chunkLength":n}}, {"event":"Finished"}; at
// most one Progress a percent of the length (of the limit when the server
// announces none), their chunk lengths adding up to the whole download.
// A download goes to a temporary file in the install folder (removed from
// the folder at once, so nothing is left when the program ends), never
// whole into memory; an answer announcing more than the limit is refused
// before its body. An update is offered and installed only when it is newer
// than both the running version and the one the install folder's "current"
// names: a program started on fallback never installs over a newer one.
class UpdaterPlugin final : public Plugin {
 public:
  UpdaterPlugin(Settings settings, Hooks hooks);
  ~UpdaterPlugin() override;
  UpdaterPlugin(const UpdaterPlugin&) = delete;
  UpdaterPlugin& operator=(const UpdaterPlugin&) = delete;

  std::string_view name() const override { return "updater"; }
  void invoke(std::string_view command, const nlohmann::json& args, ReplyPtr reply) override;

 private:
  struct Downloaded;

  void post(std::function<void()> job);
  void worker();
  base::Result<std::string> check();
  base::Status download(const std::optional<std::string>& on_event);
  base::Status install(ReplyPtr& reply);
  base::Result<std::filesystem::path> install_root() const;
  // The newer of the running version and the installed one.
  base::Result<Version> newest_version() const;

  Settings settings_;
  Hooks hooks_;
  std::optional<Update> pending_;           // worker thread only
  std::unique_ptr<Downloaded> downloaded_;  // worker thread only

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace framework::updater
