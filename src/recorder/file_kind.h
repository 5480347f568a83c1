// Which files the reading commands open: each opens only a file of the kind
// it reads (HAT, DAT, ACT or record file), so a path the page names cannot
// make a command answer the lines of a key, a password or a configuration
// file. The rule lives here alone; every reading command asks it first.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace recorder {

enum class FileKind { kHat, kDat, kAct, kRecord };

// The rule. A path that leads to a regular file is of a kind when
//
//  1. its name ends in the kind's extension: ".HAT", ".DAT" or ".ACT" in any
//     letter case (the pickers list "HAT" and "ACT", the DAT file is the HAT
//     file's name with ".DAT", and a logger that writes "r0101.hat" still
//     writes a recording), or exactly ".protobuf" (the only name this
//     program gives a record file);
//  2. the file it really is (every link on the way resolved) has a name that
//     ends in the same extension: a link "x.HAT" that a downloaded archive
//     holds and that leads to "~/.ssh/id_rsa" is that key file;
//  3. for the recorder kinds, its content is empty or begins, after any
//     white space, with "#": the readers take every line from the first on
//     that begins with "#" as the header, whatever stands before its first
//     TAB (a comment "# exported by ...", a tag holding a space, a bare "#"),
//     and a line of fewer than three pieces adds nothing to it. A key file,
//     an account list, an environment block or a data line first is no
//     recording, and nothing of it is answered. A record file has no text
//     to look at (a zero-length one is a valid empty recording) and its
//     decoder refuses what is no encoding, so its names alone decide.
//
// Anything that is not a regular file (missing, a folder, a FIFO or device,
// a link loop) passes: the reader's own refusal gives its text. A path
// holding a NUL is refused with base::kNulInPath. Fails with the cause alone,
// for the command to put after its own error text: "not a HAT file: ..." and
// the like; nothing of the file's content is in it.
base::Status check_file_kind(const std::string& path, FileKind kind);

// Whether a text starts (after white space) with a recorder header line:
// with "#". Rule 3 above, on the first bytes.
bool starts_with_header_line(std::string_view text);

}  // namespace recorder
