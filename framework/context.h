// The application context: the program's whole configuration, built in. The
// configuration file beside src/ and the built page are turned into a
// constant at build time; build_application_context() hands it to the host.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "framework/assets.h"
#include "framework/permissions.h"

namespace framework {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;  // after "-", empty when none
  std::string build;        // after "+", empty when none
};

// MAJOR.MINOR.PATCH with an optional "-pre" and "+build"; numbers without
// leading zeros.
base::Result<SemVer> parse_semver(std::string_view text);

struct WindowConfig {
  std::string label;
  std::string url;  // a path of the embedded page, "index.html"
  std::string title;
  double width = 0;  // inner size, logical pixels
  double height = 0;
};

// The updater plug-in's settings, read when the plug-in is initialised.
struct UpdaterSettings {
  std::vector<std::string> endpoints;
  bool dangerous_insecure_transport_protocol = false;
  std::string pubkey;
};

struct BundleConfig {
  std::string icon;                            // the program file's icon
  std::vector<std::string> external_programs;  // shipped beside the program
};

// The configuration as the file states it.
struct Config {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string dist;  // the page build, relative to the configuration file
  std::vector<WindowConfig> windows;
  BundleConfig bundle;
  UpdaterSettings updater;
  // Sent with every response of the page's scheme; empty sends none.
  std::string content_security_policy;
  std::vector<Capability> capabilities;
};

// Reads the configuration file's JSON. The build step runs it to reject a
// broken file; the program runs it on the copy embedded at build time.
base::Result<Config> parse_config(const nlohmann::json& json);

// A raw image, 4 bytes a pixel (red, green, blue, alpha), rows top down.
struct Icon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> rgba;
};

struct PackageInfo {
  std::string name;
  SemVer version;
};

struct ApplicationContext {
  Config config;
  PackageInfo package;
  Permissions permissions;
  AssetTable assets;
  // "'sha256-<Base64 of the digest>'" of each script of the page build.
  std::vector<std::string> script_hashes;
  Icon default_icon;
};

// What the build step embeds.
struct GeneratedContext {
  std::string_view config_json;
  AssetTable assets;
  std::span<const std::string_view> script_hashes;
  Icon default_icon;
};

// Assembles the context from embedded data; fails when the configuration,
// its version or its window patterns do not parse.
base::Result<ApplicationContext> make_context(const GeneratedContext& generated);

// The program's context, from the data embedded at build time (defined in
// the generated source). Throws std::runtime_error when the embedded
// configuration does not parse, which the build step has ruled out.
ApplicationContext build_application_context();

}  // namespace framework
