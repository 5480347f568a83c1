// Where a recording's record file and DAT file lie, and reading and writing
// record files: the plain binary encoding of one RecordList or ActRecordList.
//
// Record-file rules. Every command that reads or writes a record file keeps
// them; the code cites them by number.
//  R1  Never over another recording's file: a loaded list is written only to
//      the record file it was read from or created at, compared in its
//      normalised form (check_record_file, the path kept in
//      LoadedRecording); any other path is refused with "Record file does not
//      match the loaded recording: " + path before anything changes.
//  R2  Never over a changed file: a list is written only over the bytes this
//      program last read or wrote there (RecordFileStamp); a file another
//      window, program or user changed since is refused with
//      kRecordFileChanged + path and left as it is. Our own write stamps the
//      bytes it wrote, so it never looks like a change.
//  R3  Check and replace as one step: the check of R2 and the replacement are
//      made under one RecordFileLock, per file within the process and across
//      processes by a flock on the file's folder. A writer that runs for long
//      (the filter program) may check early without the lock, but only the
//      check under the lock lets its write go ahead.
//  R4  Create only where nothing is: a load that found no record file
//      creates one with the stamp RecordFileStamp::nothing(), so anything put
//      at the path since the look (another window's new file) is a change by
//      R2; the load then reads that file instead.
//  R5  The page reads a recording again after a refusal by R2: an answer
//      that starts with kRecordFileChanged marks the recording for reloading
//      (ui/src/lib/recording/view.js), so the text stays exactly as it is.
//  R6  Load aside, swap whole: a load reads and builds the list, its path and
//      its stamp apart from the state and takes all three in only at the end,
//      so a load that fails half way leaves the recording on screen, and its
//      next save, as they were. A file is replaced whole or not at all, and a
//      stamp changes only with a write that succeeded.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "act_record/act_record.h"
#include "base/regular_file.h"
#include "base/result.h"
#include "record/record.h"

namespace record_file {

// The working folder joined with the data file's stem and ".protobuf". The
// stem is the last path component (trailing "/" ignored) up to its last
// "."; a component without "." or whose only "." leads is its own stem; a
// bare root or ".." has none (empty). "W" + "R0101.HAT" gives "W/R0101.protobuf".
std::string record_file_path(std::string_view data_file, std::string_view working_dir);

// The HAT file's path cut right after its stem, then ".DAT" (always upper
// case): "d/R0101.hat" gives "d/R0101.DAT". A path without a stem is
// returned unchanged.
std::string dat_file_path(std::string_view hat_file);

// The form in which a record file's path is remembered and compared (R1)
// and locked (R3): made absolute against the current folder, symbolic links
// resolved as far as the path exists, "." and ".." folded. Two spellings of
// one file give the same text. Empty for an empty path or one holding a NUL.
std::string normalized_record_path(std::string_view path);

// Whether `path` names the record file that a list was read from or created
// at; `loaded` is that remembered path (normalised or not). An empty
// `loaded` (nothing loaded) matches no path.
bool same_record_file(std::string_view loaded, std::string_view path);

// R1: succeeds when same_record_file(loaded, path); otherwise fails with
// "Record file does not match the loaded recording: " + path.
base::Status check_record_file(std::string_view loaded, std::string_view path);

// What a record file held when this program last read or wrote it (R2):
// the length and a hash of its bytes. Another instance, another user on a
// shared folder or a copy from a card changes them; our own write sets them
// from the very bytes it wrote. Times and inode numbers are not used: a file
// system's clock may be too coarse to tell two writes apart, and a replaced
// file's number may be reused.
struct RecordFileStamp {
  bool known = false;  // false: nothing read or written yet
  std::uint64_t size = 0;
  std::uint64_t hash = 0;
  // Known to be no file at all (R4): a load that found none and is about
  // to create it. Anything at the path by then is someone else's.
  bool absent = false;

  static RecordFileStamp of(std::string_view bytes);
  static RecordFileStamp nothing() { return RecordFileStamp{true, 0, 0, true}; }
};

// The text before the path of a record file that changed since its stamp
// (R2); the page reloads on it (R5).
inline constexpr std::string_view kRecordFileChanged = "Record file changed on disk since it was loaded: ";

// The right to check and replace one record file (R3), held from the check
// to the rename; blocks until any other holder lets go. Within the process
// it is keyed by the file's normalised real location (a link's target), so
// two spellings of one file exclude each other; between processes it is a
// flock on that folder (the file itself is replaced by a rename, and a lock
// file would be left in the user's folder). Held only for one check and one
// write, one at a time per thread; where the folder cannot be locked (NFS)
// only this process's writers are kept apart.
class RecordFileLock {
 public:
  explicit RecordFileLock(const std::string& path);
  ~RecordFileLock();
  RecordFileLock(const RecordFileLock&) = delete;
  RecordFileLock& operator=(const RecordFileLock&) = delete;

  // The path as given, which the writers taking this lock write.
  const std::string& path() const { return path_; }
  // Whether other processes are kept out as well.
  bool between_processes() const { return folder_fd_ >= 0; }

 private:
  std::string path_;
  std::string key_;
  int folder_fd_ = -1;
};

// The check of R2. Succeeds when the file at `path` still holds what
// `stamp` describes, or
// when nothing could be lost by writing it: no stamp yet, no file there, or
// something there that is no readable regular file (the write then reports
// its own failure). Otherwise fails with kRecordFileChanged + path; with a
// stamp of nothing(), anything at the path fails so. Reads the whole file
// when its length matches. Without the lock this is only an early answer
// (R3).
base::Status check_record_file_unchanged(const std::string& path, const RecordFileStamp& stamp);
base::Status check_record_file_unchanged(const RecordFileLock& lock, const RecordFileStamp& stamp);

// Decodes the whole file as one Message (record::RecordList or
// act_record::ActRecordList; a zero-byte file is an all-default message),
// reading it as the decoder goes: a damaged file fails after the bytes up to
// its first bad one, without the rest being read.
// Errors: "Could not open file: " + cause, "Error reading protobuf file: " +
// cause, "Error reading .protobuf file: " + the decoder's text.
// `stamp`, when given, receives the stamp of the bytes decoded.
template <class Message>
base::Result<Message> read_protobuf_file(const std::string& path, RecordFileStamp* stamp = nullptr);
// The same from a file its caller opened (recorder/file_kind.h); an open
// that failed reads as a file that does not open.
template <class Message>
base::Result<Message> read_protobuf_file(base::OpenedFile file, RecordFileStamp* stamp = nullptr);

extern template base::Result<record::RecordList> read_protobuf_file<record::RecordList>(const std::string&,
                                                                                        RecordFileStamp*);
extern template base::Result<act_record::ActRecordList> read_protobuf_file<act_record::ActRecordList>(
    const std::string&, RecordFileStamp*);
extern template base::Result<record::RecordList> read_protobuf_file<record::RecordList>(base::OpenedFile,
                                                                                        RecordFileStamp*);
extern template base::Result<act_record::ActRecordList> read_protobuf_file<act_record::ActRecordList>(
    base::OpenedFile, RecordFileStamp*);

// Replaces the file at `path` with the message's encoding (base::replace_file:
// a temporary file in the same folder, flushed and renamed over the target),
// so any failure leaves an existing file as it was. A record file that is a
// symbolic link to other storage is written there and stays a link.
// Errors: "Failed to write data to .protobuf file: " + the decoder's text
// when the list holds a field longer than the reader takes (its bounds, in
// record/field_table.h; nothing is written), "Failed to create .protobuf
// file: " (creating or replacing the file), "Failed to open .protobuf file: "
// (writing the bytes), each + the system's text.
// Takes the message by reference because encoding stores the computed sizes
// in it; nothing else in it changes. `stamp`, when given, receives the
// stamp of the bytes written after a successful write (and stays as it was
// after a failed one).
// The forms taking a path hold the file's lock for the write; those taking
// the lock write its path under a lock the caller already holds.
base::Status write_protobuf_file(record::RecordList& list, const std::string& path,
                                 RecordFileStamp* stamp = nullptr);
base::Status write_protobuf_file(act_record::ActRecordList& list, const std::string& path,
                                 RecordFileStamp* stamp = nullptr);
base::Status write_protobuf_file(record::RecordList& list, const RecordFileLock& lock,
                                 RecordFileStamp* stamp = nullptr);
base::Status write_protobuf_file(act_record::ActRecordList& list, const RecordFileLock& lock,
                                 RecordFileStamp* stamp = nullptr);

// How a command tells a failed write of a record file: `text`, then the
// writer's own text when `with_cause` (a command may give its text alone).
struct WriteFailedText {
  std::string_view text;
  bool with_cause = true;
  std::string operator()(std::string_view cause) const {
    return with_cause ? std::string(text) + std::string(cause) : std::string(text);
  }
};

// The writer's refusal of a path holding a NUL, before anything at it is
// looked at or locked: "Failed to create .protobuf file: " + base::kNulInPath.
base::Status usable_record_path(const std::string& path);

// The one way the commands replace a record file (R2, R3 as one step):
// under the file's lock, check_record_file_unchanged with `stamp` (nothing is
// checked without one: no file was read there), then `change(list)`, whose
// failure writes nothing and is answered as it is, then write_protobuf_file,
// which stamps what it wrote. With a stamp of nothing() this is the creation
// of a file that was not there (R4). A failed write answers as
// `write_failed` tells it; what `change` did stays in the list.
template <class List, class Change>
base::Status replace_record_file(List& list, const std::string& path, RecordFileStamp* stamp,
                                 const WriteFailedText& write_failed, Change&& change) {
  if (auto usable = usable_record_path(path); !usable) return base::fail(write_failed(usable.error()));
  const RecordFileLock lock(path);
  if (stamp) {
    if (auto unchanged = check_record_file_unchanged(lock, *stamp); !unchanged) return unchanged;
  }
  if (base::Status changed = change(list); !changed) return changed;
  auto written = write_protobuf_file(list, lock, stamp);
  if (!written) return base::fail(write_failed(written.error()));
  return written;
}

// replace_record_file with no change and the writer's texts as they are.
template <class List>
base::Status replace_loaded_record_file(List& list, const std::string& path, RecordFileStamp* stamp) {
  return replace_record_file(list, path, stamp, {}, [](List&) { return base::Status{}; });
}

// What runs beside the write of a record list's bytes; see below.
using WhileWritten = std::function<void(const record::RecordList&)>;

// replace_loaded_record_file of a record list with `beside` run meanwhile:
// once the list passed its checks, `beside` runs on a thread of its own,
// handed the list to read, while this one encodes the list and writes its
// bytes. The encoding stores each record's size in its cached_size, which
// `beside` must not read; nothing else in the list changes meanwhile.
// `beside` runs whether the bytes then reach the file or not; a call refused
// before (by R2, by the list's bounds) runs nothing. Answers as
// replace_loaded_record_file does.
base::Status replace_loaded_record_file(record::RecordList& list, const std::string& path,
                                        RecordFileStamp* stamp, const WhileWritten& beside);

}  // namespace record_file
