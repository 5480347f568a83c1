// The JSON text of a RecordList that the page receives after loading and
// processing: one line, schema field names, every field, declaration order.
#pragma once

#include <string>

#include "record/record.h"
#include "base/result.h"

namespace util {

// Members "name": value separated by ", "; arrays "[a, b]"; floats in the
// shortest form that reads back as the single-precision value, always with
// a decimal point (0.0, 36.6), in exponent form from 1e16 up and below 1e-4
// (1e16, 2.5e-5), NaN and the infinities as the strings "NaN", "Infinity",
// "-Infinity". Fails with "Could not serialize protobuf data: " + cause when
// a text field is not valid UTF-8 (JSON cannot carry it).
base::Result<std::string> record_list_to_json(const record::RecordList& list);

}  // namespace util
