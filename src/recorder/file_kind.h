// Which files the reading commands open: each opens only a file of the kind
// it reads (HAT, DAT, ACT or record file), so a path the page names cannot
// make a command answer the lines of a key, a password or a configuration
// file. The rule lives here alone; every reading command opens its files
// through it and hands the file it looked at to the reader.
#pragma once

#include <string>

#include "base/regular_file.h"

namespace recorder {

enum class FileKind { kHat, kDat, kAct, kRecord };

// Opens `path` for reading when it is a file of `kind`. A regular file is of
// a kind when
//
//  1. its name ends in the kind's extension: ".HAT", ".DAT" or ".ACT" in any
//     letter case (the pickers list "HAT" and "ACT", the DAT file is the HAT
//     file's name with ".DAT", and a logger that writes "r0101.hat" still
//     writes a recording), or exactly ".protobuf" (the only name this
//     program gives a record file);
//  2. the file that opened, as the kernel names it (every link and ".." on
//     the way resolved), has a name that ends in the same extension: a link
//     "x.HAT" that a downloaded archive holds and that leads to
//     "~/.ssh/id_rsa" is that key file. When that name cannot be told (a
//     way through links longer than the kernel reports), the file is
//     refused: a check that cannot look passes nothing;
//  3. for the recorder kinds, its text begins with "#", read by the readers'
//     own line rules: lines that are not valid UTF-8 are skipped as the
//     readers skip them, and white space (blank lines included) before the
//     "#" is let through. The readers take every line from the first on
//     that begins with "#" as the header, whatever stands before its first
//     TAB (a comment "# exported by ...", a tag holding a space, a bare
//     "#"), and a line of fewer than three pieces adds nothing to it. A key
//     file, an account list, an environment block or a data line first is
//     no recording, and nothing of it is answered. A file of white space
//     alone, or empty, holds nothing to answer and is left to the reader; so
//     is a file whose first lines cannot be read (a line over the readers'
//     bound, a read error), which the reader then fails on in its own words.
//     A record file has no text to look at (a zero-length one is a valid
//     empty recording) and its decoder refuses what is no encoding, so its
//     names alone decide.
//
// Anything that is not a regular file (missing, a FIFO or device, a link
// loop) fails as its open fails, and a folder opens, for the reader's first
// read to refuse; a path holding a NUL fails with base::kNulInPath. A
// refusal fails with the cause alone, "not a HAT file: ..." and the like,
// with nothing of the file's content in it. Either way the failure is the
// reader's to report in its own words, as a file it cannot open.
base::OpenedFile open_file_of_kind(const std::string& path, FileKind kind);

}  // namespace recorder
