// What the updater's files share: the HTTPS fetches (updater_download.cpp)
// and the unpacking of a package (updater_archive.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace framework::updater {

// Limits on what a server may send: a manifest is a few hundred bytes, a
// package a few tens of megabytes (Settings::package_limit).
inline constexpr std::size_t kManifestLimit = std::size_t{1} << 20;

// Whether `url` starts with "https://", in any case.
bool is_https(std::string_view url);

// What a download tells while it runs: `started` once, with the announced
// length when there is one, then `chunk` at most once a percent of the whole
// (of the limit when no length is announced), the chunks adding up to the
// whole body.
struct Progress {
  std::function<void(std::optional<std::uint64_t>)> started;
  std::function<void(std::size_t)> chunk;
};

// The body at `url` in memory, at most `limit` bytes. `ca_file`, when not
// empty, is the PEM file trusted instead of the system's store. Errors
// start "Error fetching <url>: ".
base::Result<std::string> https_get(const std::string& url, const std::string& ca_file, std::size_t limit);
// The body at `url` written to the open file `fd`, at most `limit` bytes,
// with progress. Errors as https_get's.
base::Status https_download(const std::string& url, const std::string& ca_file, int fd, std::size_t limit,
                            const Progress& progress);

// Unpacks the tar.gz `package` into the existing folder `into`: regular
// files and folders only; absolute names, ".." and links are refused.
base::Status unpack(std::span<const std::uint8_t> package, const std::filesystem::path& into);

}  // namespace framework::updater
