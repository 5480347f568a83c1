// The RecordList JSON printer. It walks the schema's field tables, so member
// names and order follow the schema by construction; all numbers go through
// std::to_chars into one buffer sized up front.
#include "record_file/record_list_json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/parts.h"
#include "base/utf8.h"
#include "record/codec.h"

namespace record_file {

namespace {

// Upper bounds of the printed forms, for sizing the buffer.
constexpr std::size_t kMaxInt = 11;    // -2147483648
constexpr std::size_t kMaxFloat = 24;  // "-1234567800000000.0", "-1.2345678e-45", "\"-Infinity\""
constexpr std::size_t kMember = 6;     // ", " before, quotes, ": "

// Printed length of an int32, so the long sample arrays are sized exactly
// and the buffer is not zero-filled far beyond what is written. Comparisons
// rather than divisions: summed over an array, the loop vectorises.
std::size_t int_length(std::int32_t v) {
  const std::uint32_t u = v < 0 ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
  return 1 + (v < 0) + (u >= 10u) + (u >= 100u) + (u >= 1000u) + (u >= 10000u) + (u >= 100000u) +
         (u >= 1000000u) + (u >= 10000000u) + (u >= 100000000u) + (u >= 1000000000u);
}

// How the text is written: as it is, or itself as one JSON string, where
// each quote and backslash of the text takes a backslash before it. The printer
// writes the escaped tokens directly, so the quoted form is built in one
// pass instead of being escaped (and copied) afterwards.
struct Plain {
  static constexpr std::string_view kQuote = "\"";
  static constexpr std::string_view kBackslash = "\\";
};
struct Quoted {
  static constexpr std::string_view kQuote = "\\\"";
  static constexpr std::string_view kBackslash = "\\\\";
};

template <class Q>
struct Sizer {
  // Each quote and backslash of the text may double; a string byte at
  // worst becomes \u00XX with its backslash doubled too.
  static constexpr std::size_t kQuoteGrowth = Q::kQuote.size() - 1;
  static constexpr std::size_t kByte = 5 + Q::kBackslash.size();
  std::size_t total = 2 + 2 * kQuoteGrowth;  // the braces, and the quotes of a quoted text

  void member(const record::FieldInfo& f) { total += kMember + 2 * kQuoteGrowth + f.name.size(); }
  void operator()(const record::FieldInfo& f, std::int32_t) {
    member(f);
    total += kMaxInt;
  }
  void operator()(const record::FieldInfo& f, float) {
    member(f);
    total += kMaxFloat + 2 * kQuoteGrowth;
  }
  void operator()(const record::FieldInfo& f, const std::string& s) {
    member(f);
    total += 2 * Q::kQuote.size() + kByte * s.size();
  }
  void operator()(const record::FieldInfo& f, const std::vector<std::int32_t>& v) {
    member(f);
    total += 2;
    for (std::int32_t x : v) total += int_length(x) + 2;
  }
  void operator()(const record::FieldInfo& f, const std::vector<record::Record>& records) {
    member(f);
    total += 2;
    // Records printed in parts are sized by their parts.
    if (records_in_parts) return;
    for (const auto& r : records) {
      total += 2 + 2;  // ", " between records and the braces
      record::visit_fields(r, *this);
    }
  }
  bool records_in_parts = false;
};

// Writes into a string resized to the computed bound; `room` keeps it safe
// should a bound ever be short.
class Out {
 public:
  explicit Out(std::size_t bound) { buf_.resize(bound); }

  char* room(std::size_t n) {
    if (buf_.size() - pos_ < n) {
      const std::size_t need = pos_ + n;
      buf_.resize(need <= buf_.capacity() ? need : 2 * buf_.size() + n);
    }
    return buf_.data() + pos_;
  }
  // Room for `n` more bytes, reserved but not yet written: the pages of a
  // long text are only taken as the appends below fill them.
  void reserve_more(std::size_t n) {
    buf_.resize(pos_);
    buf_.reserve(pos_ + n);
  }
  // A text printed elsewhere, copied in without filling its room first.
  void append(std::string_view s) {
    buf_.resize(pos_);
    buf_.append(s);
    pos_ = buf_.size();
  }
  void advance(char* to) { pos_ = static_cast<std::size_t>(to - buf_.data()); }
  void put(char c) { *room(1) = c, ++pos_; }
  void put(std::string_view s) {
    std::memcpy(room(s.size()), s.data(), s.size());
    pos_ += s.size();
  }
  std::string take() {
    buf_.resize(pos_);
    return std::move(buf_);
  }

 private:
  std::string buf_;
  std::size_t pos_ = 0;
};

// The digits of 0 to 999 four bytes apiece, the last byte their count:
// samples mostly lie there, and a copy from the table is quicker than the
// general conversion.
struct SmallNumbers {
  char text[1000][4];
  constexpr SmallNumbers() : text() {
    for (int n = 0; n < 1000; ++n) {
      char* t = text[n];
      const int count = n >= 100 ? 3 : n >= 10 ? 2 : 1;
      for (int d = count - 1, rest = n; d >= 0; --d, rest /= 10) t[d] = static_cast<char>('0' + rest % 10);
      t[3] = static_cast<char>(count);
    }
  }
};
constexpr SmallNumbers kSmallNumbers;

// One number of an array at `o`, which has kMaxInt bytes of room (four are
// written for a small number, which fits that room).
char* put_array_int(char* o, std::int32_t v) {
  if (static_cast<std::uint32_t>(v) < 1000u) {
    const char* t = kSmallNumbers.text[v];
    std::memcpy(o, t, 4);
    return o + t[3];
  }
  return std::to_chars(o, o + kMaxInt, v).ptr;
}

void put_int(Out& out, std::int32_t v) {
  char* p = out.room(kMaxInt);
  out.advance(std::to_chars(p, p + kMaxInt, v).ptr);
}

// Shortest single-precision digits, laid out plain while the decimal
// exponent is in [-4, 15], else as digits "e" exponent.
template <class Q>
void put_float(Out& out, float v) {
  if (std::isnan(v) || std::isinf(v)) {
    out.put(Q::kQuote);
    out.put(std::isnan(v) ? "NaN" : v > 0 ? "Infinity" : "-Infinity");
    out.put(Q::kQuote);
    return;
  }
  char sci[32];
  const char* end = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific).ptr;
  const char* p = sci;
  char* o = out.room(kMaxFloat);
  if (*p == '-') *o++ = *p++;
  char digits[12];
  int n = 0;
  for (; p < end && *p != 'e'; ++p) {
    if (*p != '.') digits[n++] = *p;
  }
  int exp10 = 0;
  std::from_chars(p + 1 + (p[1] == '+'), end, exp10);
  if (n == 1 && digits[0] == '0') {
    exp10 = 0;  // zero has exponent +00 anyway; keep the plain branch obvious
  }
  if (exp10 >= 16 || exp10 < -4) {
    *o++ = digits[0];
    if (n > 1) {
      *o++ = '.';
      std::memcpy(o, digits + 1, static_cast<std::size_t>(n - 1));
      o += n - 1;
    }
    *o++ = 'e';
    o = std::to_chars(o, o + 4, exp10).ptr;
  } else if (exp10 >= 0) {
    const int whole = exp10 + 1;
    for (int i = 0; i < whole; ++i) *o++ = i < n ? digits[i] : '0';
    *o++ = '.';
    if (n > whole) {
      std::memcpy(o, digits + whole, static_cast<std::size_t>(n - whole));
      o += n - whole;
    } else {
      *o++ = '0';
    }
  } else {
    *o++ = '0';
    *o++ = '.';
    for (int i = -1; i > exp10; --i) *o++ = '0';
    std::memcpy(o, digits, static_cast<std::size_t>(n));
    o += n;
  }
  out.advance(o);
}

template <class Q>
bool put_string(Out& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  auto unicode_escape = [&](std::uint32_t cp) {
    out.put(Q::kBackslash);
    char* o = out.room(5);
    o[0] = 'u', o[1] = '0', o[2] = '0', o[3] = kHex[(cp >> 4) & 0xF], o[4] = kHex[cp & 0xF];
    out.advance(o + 5);
  };
  auto escape = [&](std::string_view what) {
    out.put(Q::kBackslash);
    out.put(what);
  };
  out.put(Q::kQuote);
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      const base::CodePointAt at = base::decode_utf8_at(s, i);
      const std::uint32_t cp = at.value;
      const std::size_t len = at.length;
      if (len == 0) return false;
      // The C1 controls U+0080..U+009F are escaped like the C0 ones.
      if (cp <= 0x9F) {
        unicode_escape(cp);
      } else {
        out.put(s.substr(i, len));
      }
      i += len;
      continue;
    }
    switch (c) {
      case '"':
        escape(Q::kQuote);
        break;
      case '\\':
        escape(Q::kBackslash);
        break;
      case '\n':
        escape("n");
        break;
      case '\r':
        escape("r");
        break;
      case '\t':
        escape("t");
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          unicode_escape(c);
        } else {
          out.put(static_cast<char>(c));
        }
    }
    ++i;
  }
  out.put(Q::kQuote);
  return true;
}

template <class Q>
struct Printer {
  Out& out;
  std::string error;
  bool first = true;
  // How many parts the list's records print in, and (when more than one)
  // the bound of the list's own fields, the room kept for those after them.
  std::size_t record_parts = 1;
  std::size_t own_fields_bound = 0;

  void name(const record::FieldInfo& f) {
    if (!first) out.put(", ");
    first = false;
    out.put(Q::kQuote);
    out.put(f.name);
    out.put(Q::kQuote);
    out.put(": ");
  }

  void operator()(const record::FieldInfo& f, std::int32_t v) {
    name(f);
    put_int(out, v);
  }
  void operator()(const record::FieldInfo& f, float v) {
    name(f);
    put_float<Q>(out, v);
  }
  void operator()(const record::FieldInfo& f, const std::string& s) {
    name(f);
    if (!put_string<Q>(out, s) && error.empty()) error = "invalid UTF-8 in field " + std::string(f.name);
  }
  void operator()(const record::FieldInfo& f, const std::vector<std::int32_t>& v) {
    name(f);
    // Room for the whole array at once, as the sizer counted it: the sample
    // arrays are most of the text, and a check per number costs as much as
    // printing it.
    // (The last number is printed into a bound of kMaxInt, hence the room
    // beyond; the text's buffer has it, see print.)
    std::size_t length = 2 + kMaxInt;
    for (const std::int32_t x : v) length += int_length(x) + 2;
    char* o = out.room(length);
    *o++ = '[';
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i != 0) *o++ = ',', *o++ = ' ';
      o = put_array_int(o, v[i]);
    }
    *o++ = ']';
    out.advance(o);
  }
  void operator()(const record::FieldInfo& f, const std::vector<record::Record>& records);
};

// Records one after another with ", " between them (and before the first
// when `after_others`); the first bad string's text in `error`.
template <class Q>
void print_records(Out& out, std::span<const record::Record> records, bool after_others, std::string& error) {
  Printer<Q> printer{out, {}};
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i != 0 || after_others) out.put(", ");
    out.put('{');
    printer.first = true;
    record::visit_fields(records[i], printer);
    out.put('}');
  }
  if (error.empty()) error = std::move(printer.error);
}

// A long recording's records are most of the text and print independently:
// parts of them print on threads of their own, each into a buffer sized for
// its part, and are put together in order. Below this many records a part
// costs more in its thread than it saves.
constexpr std::size_t kRecordsPerPart = 128;
constexpr std::size_t kMaxParts = 4;

template <class Q>
void print_all_records(Out& out, const std::vector<record::Record>& records, std::size_t parts,
                       std::size_t own_fields_bound, std::string& error) {
  if (parts <= 1) {
    print_records<Q>(out, records, false, error);
    return;
  }
  // Each part into its own buffer, sized for it; then the parts copied into
  // the text one after another, each let go once copied, so the text and
  // its parts are held together only about once.
  const std::span<const record::Record> all(records);
  struct Part {
    std::string text;
    std::string error;
  };
  std::vector<Part> printed(parts);
  base::run_parts(parts, [&](std::size_t k) {
    const auto range = base::part_range(records.size(), parts, k);
    const std::span<const record::Record> mine = all.subspan(range.from, range.to - range.from);
    Sizer<Q> sizer;
    sizer.total = kMaxInt;
    for (const auto& r : mine) {
      sizer.total += 4;
      record::visit_fields(r, sizer);
    }
    Out own(sizer.total);
    print_records<Q>(own, mine, k != 0, printed[k].error);
    printed[k].text = own.take();
  });
  std::size_t total = own_fields_bound;
  for (const Part& p : printed) total += p.text.size();
  out.reserve_more(total);
  for (Part& p : printed) {
    out.append(p.text);
    std::string().swap(p.text);
    if (error.empty()) error = std::move(p.error);
  }
}

template <class Q>
void Printer<Q>::operator()(const record::FieldInfo& f, const std::vector<record::Record>& records) {
  name(f);
  out.put('[');
  print_all_records<Q>(out, records, record_parts, own_fields_bound, error);
  out.put(']');
  first = false;
}

template <class Q>
base::Result<std::string> print(const record::RecordList& list) {
  const std::size_t parts = base::parts_for(list.Records.size(), kRecordsPerPart, kMaxParts);
  Sizer<Q> sizer;
  sizer.records_in_parts = parts > 1;
  record::visit_fields(list, sizer);
  // kMaxInt beyond the text: the room a number array asks for.
  Out out(sizer.total + kMaxInt);
  Printer<Q> printer{out, {}, true, parts, sizer.total + kMaxInt};
  if constexpr (std::is_same_v<Q, Quoted>) out.put('"');
  out.put('{');
  record::visit_fields(list, printer);
  out.put('}');
  if constexpr (std::is_same_v<Q, Quoted>) out.put('"');
  if (!printer.error.empty()) return base::fail("Could not serialize protobuf data: " + printer.error);
  return out.take();
}

}  // namespace

base::Result<std::string> record_list_to_json(const record::RecordList& list) {
  return print<Plain>(list);
}

base::Result<base::json::Encoded> record_list_to_json_string(const record::RecordList& list) {
  auto text = print<Quoted>(list);
  if (!text) return base::fail(text.error());
  return base::json::Encoded{std::move(*text)};
}

}  // namespace record_file
