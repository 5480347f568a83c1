// Where a recording's record file and DAT file lie, and reading and writing
// record files: the plain binary encoding of one RecordList or ActRecordList.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "act_record/act_record.h"
#include "record/record.h"
#include "base/result.h"

namespace util {

// The working folder joined with the data file's stem and ".protobuf". The
// stem is the last path component (trailing "/" ignored) up to its last
// "."; a component without "." or whose only "." leads is its own stem; a
// bare root or ".." has none (empty). "W" + "R0101.HAT" gives "W/R0101.protobuf".
std::string record_file_path(std::string_view data_file, std::string_view working_dir);

// The HAT file's path cut right after its stem, then ".DAT" (always upper
// case): "d/R0101.hat" gives "d/R0101.DAT". A path without a stem is
// returned unchanged.
std::string dat_file_path(std::string_view hat_file);

// What a record file held when this program last read or wrote it: the
// length and a hash of its bytes. Another instance, another user on a
// shared folder or a copy from a card changes them; our own write sets them
// from the very bytes it wrote, so it never looks like a change. Times and
// inode numbers are not used: a file system's clock may be too coarse to
// tell two writes apart, and a replaced file's number may be reused.
struct RecordFileStamp {
  bool known = false;  // false: nothing read or written yet
  std::uint64_t size = 0;
  std::uint64_t hash = 0;

  static RecordFileStamp of(std::string_view bytes);
};

// The text before the path of a record file that changed since its stamp.
inline constexpr std::string_view kRecordFileChanged = "Record file changed on disk since it was loaded: ";

// Succeeds when the file at `path` still holds what `stamp` describes, or
// when nothing could be lost by writing it: no stamp yet, no file there, or
// something there that is no readable regular file (the write then reports
// its own failure). Otherwise fails with kRecordFileChanged + path. Reads
// the whole file when its length matches.
base::Status check_record_file_unchanged(const std::string& path, const RecordFileStamp& stamp);

// Decodes the whole file as one Message (record::RecordList or
// act_record::ActRecordList; a zero-byte file is an all-default message),
// reading it as the decoder goes: a damaged file fails after the bytes up to
// its first bad one, without the rest being read.
// Errors: "Could not open file: " + cause, "Error reading protobuf file: " +
// cause, "Error reading .protobuf file: " + the decoder's text.
// `stamp`, when given, receives the stamp of the bytes decoded.
template <class Message>
base::Result<Message> read_protobuf_file(const std::string& path, RecordFileStamp* stamp = nullptr);

extern template base::Result<record::RecordList> read_protobuf_file<record::RecordList>(const std::string&,
                                                                                        RecordFileStamp*);
extern template base::Result<act_record::ActRecordList> read_protobuf_file<act_record::ActRecordList>(
    const std::string&, RecordFileStamp*);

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
base::Status write_protobuf_file(record::RecordList& list, const std::string& path,
                                 RecordFileStamp* stamp = nullptr);
base::Status write_protobuf_file(act_record::ActRecordList& list, const std::string& path,
                                 RecordFileStamp* stamp = nullptr);

// check_record_file_unchanged, then write_protobuf_file with the stamp: the
// write of a list that was read from (or written to) `path` before. Fails
// with the check's text, writing nothing, when the file changed meanwhile.
base::Status replace_loaded_record_file(record::RecordList& list, const std::string& path, RecordFileStamp& stamp);
base::Status replace_loaded_record_file(act_record::ActRecordList& list, const std::string& path,
                                        RecordFileStamp& stamp);

}  // namespace util
