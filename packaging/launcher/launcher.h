// The launcher the Debian package installs as /usr/bin/qv-jvx-analyzer: it
// starts the program installed beside it, or the user's own newer version
// that the updater installed in the per-user versions folder, when that one
// is sound and only the user could have put it there.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace launcher {

inline constexpr std::string_view kProgram = "qv-jvx-analyzer";
inline constexpr std::string_view kFilterProgram = "qv_jvx_filters_tarn";
// Where the package puts the programs, relative to the launcher's folder.
inline constexpr std::string_view kPackagedFolder = "../lib/qv-jvx-analyzer";

// The packaged program for the launcher at `launcher`:
// <its folder>/../lib/qv-jvx-analyzer/qv-jvx-analyzer, so that a package
// unpacked anywhere runs where it lies.
std::filesystem::path packaged_program(const std::filesystem::path& launcher);

// Runs `program --version` and answers the first line it prints, when it
// ends with status 0 within `limit`; a program still running then is
// killed. Errors name what went wrong.
base::Result<std::string> ask_version(const std::filesystem::path& program, std::chrono::milliseconds limit);

// The per-user program to start instead of the packaged one of
// `packaged_version`: "current" in `user_root` names a version folder (a
// plain name that is a version) newer than the packaged one, whose program
// is an executable regular file that answers that version, and the versions
// folder, the version folder and its programs belong to this user and are
// writable by no one else (no links in the version folder). Otherwise an
// error that says why not; "" when there is simply no newer per-user
// version (no folder, no link, not newer), which needs no mention.
base::Result<std::filesystem::path> newer_user_program(const std::filesystem::path& user_root,
                                                       std::string_view packaged_version,
                                                       std::chrono::milliseconds limit);

}  // namespace launcher
