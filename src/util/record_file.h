// Where a recording's record file and DAT file lie, and reading and writing
// record files: the plain binary encoding of one RecordList or ActRecordList.
#pragma once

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

// Decodes the whole file as one Message (record::RecordList or
// act_record::ActRecordList; a zero-byte file is an all-default message).
// Errors: "Could not open file: " + cause, "Error reading protobuf file: " +
// cause, "Error reading .protobuf file: " + the decoder's text.
template <class Message>
base::Result<Message> read_protobuf_file(const std::string& path);

extern template base::Result<record::RecordList> read_protobuf_file<record::RecordList>(const std::string&);
extern template base::Result<act_record::ActRecordList> read_protobuf_file<act_record::ActRecordList>(
    const std::string&);

// Replaces the file at `path` with the message's encoding (base::replace_file:
// a temporary file in the same folder, flushed and renamed over the target),
// so any failure leaves an existing file as it was. A record file that is a
// symbolic link to other storage is written there and stays a link.
// Errors: "Failed to create .protobuf file: " (creating or replacing the
// file), "Failed to open .protobuf file: " (writing the bytes), each + the
// system's text. (Encoding into memory cannot fail, so the encoding error
// text of the file format never arises here.)
// Takes the message by reference because encoding stores the computed sizes
// in it; nothing else in it changes.
base::Status write_protobuf_file(record::RecordList& list, const std::string& path);
base::Status write_protobuf_file(act_record::ActRecordList& list, const std::string& path);

}  // namespace util
