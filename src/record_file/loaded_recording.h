// A loaded recording of either kind as the commands hold it: its list, the
// record file it came from and what that file held, and the one way the
// list is saved back there (record-file rules R1 to R3 and R6,
// record_file.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/regular_file.h"
#include "base/result.h"
#include "record_file/record_file.h"

namespace record_file {

template <class List>
struct LoadedRecording {
  List list;
  // The record file the list was read from or created at, normalised
  // (normalized_record_path); empty while nothing is loaded. Kept beside the
  // list, not in it: the list is exactly the file's message (R1).
  std::string path;
  // What that file held when this program last read or wrote it (R2).
  RecordFileStamp stamp;

  // R6: a load built apart is taken in whole, list, path and stamp at once.
  void take(List loaded, const std::string& record_path, const RecordFileStamp& loaded_stamp) {
    list = std::move(loaded);
    path = normalized_record_path(record_path);
    stamp = loaded_stamp;
  }
};

// R1, then R2 without the lock: the early answer of a writer that runs long
// before it writes (R3); only its write's own check lets the write go ahead.
template <class List>
base::Status check_loaded_target(const LoadedRecording<List>& loaded, const std::string& target) {
  if (auto match = check_record_file(loaded.path, target); !match) return match;
  return check_record_file_unchanged(target, loaded.stamp);
}

// A save of the loaded list to `target`: a path holding a NUL is refused as
// a failed write (usable_record_path's text its cause), then R1 before anything
// changes, then replace_record_file with the loaded stamp: R2 under the
// lock (R3), `change(list)`, the write. A failed write answers as
// `write_failed` tells it and keeps the changes in memory.
template <class List, class Change>
base::Status save_loaded_recording(LoadedRecording<List>& loaded, const std::string& target,
                                   const WriteFailedText& write_failed, Change&& change) {
  // Before R1, which would tell such a path as another recording's file.
  if (auto usable = usable_record_path(target); !usable) return base::fail(write_failed(usable.error()));
  if (auto match = check_record_file(loaded.path, target); !match) return match;
  return replace_record_file(loaded.list, target, &loaded.stamp, write_failed, std::forward<Change>(change));
}

// The position of the first record of the list whose ID is `id`, in list
// order; -1 if none.
template <class List>
std::int64_t find_record_index(const List& list, std::int32_t id) {
  for (std::size_t i = 0; i < list.Records.size(); ++i) {
    if (list.Records[i].ID == id) return static_cast<std::int64_t>(i);
  }
  return -1;
}

// That record itself, or null.
template <class List>
auto find_record(List& list, std::int32_t id) -> decltype(list.Records.data()) {
  const std::int64_t i = find_record_index(list, id);
  return i < 0 ? nullptr : list.Records.data() + i;
}

// A list's UserAnnotated after a save took one record's user peaks from
// `had_peaks` to `has_peaks`: one more or one fewer. The count comes from a
// file; at the ends of its range it stays put rather than wrap.
inline std::int32_t user_annotated_after(std::int32_t count, bool had_peaks, bool has_peaks) {
  std::int32_t next = count;
  if (!had_peaks && has_peaks && !__builtin_add_overflow(count, 1, &next)) return next;
  if (had_peaks && !has_peaks && !__builtin_sub_overflow(count, 1, &next)) return next;
  return count;
}

}  // namespace record_file
