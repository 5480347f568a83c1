// The JSON text of a RecordList that the page receives after loading and
// processing: one line, schema field names, every field, declaration order.
#pragma once

#include <string>

#include "base/json_writer.h"
#include "base/result.h"
#include "record/record.h"

namespace record_file {

// Members "name": value separated by ", "; arrays "[a, b]"; floats in the
// shortest form that reads back as the single-precision value, always with
// a decimal point (0.0, 36.6), in exponent form from 1e16 up and below 1e-4
// (1e16, 2.5e-5), NaN and the infinities as the strings "NaN", "Infinity",
// "-Infinity". Fails with "Could not serialize protobuf data: " + cause when
// a text field is not valid UTF-8 (JSON cannot carry it).
base::Result<std::string> record_list_to_json(const record::RecordList& list);

// The same text written as one JSON string, quotes included: the bytes that
// base::json::append_string of record_list_to_json's text gives, built in
// one pass into one buffer (an answer of a few megabytes is not printed,
// escaped and copied in turn). Fails as record_list_to_json does.
base::Result<base::json::Encoded> record_list_to_json_string(const record::RecordList& list);

}  // namespace record_file
