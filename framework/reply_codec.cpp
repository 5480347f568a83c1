// The answer envelope and the pieces of a long answer.
#include "framework/reply_codec.h"

#include <nlohmann/json.hpp>

#include "base/json_writer.h"

namespace framework {

std::vector<std::size_t> answer_piece_ends(std::string_view text, std::size_t size) {
  std::vector<std::size_t> ends;
  const std::size_t step = size == 0 ? 1 : size;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.size() - at <= step ? text.size() : at + step;
    // Back to the first byte of the character the cut falls in.
    while (end > at && end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    // One character longer than a piece: the piece holds all of it.
    if (end == at) {
      end = at + 1;
      while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    }
    ends.push_back(end);
    at = end;
  }
  return ends;
}

std::optional<std::string> string_answer_text(std::string_view envelope) {
  // The form reply_envelope writes: {"id":N,"ok":true,"value":"..."}.
  constexpr std::string_view kStart = "{\"id\":";
  constexpr std::string_view kValue = ",\"ok\":true,\"value\":\"";
  constexpr std::string_view kEnd = "\"}";
  if (!envelope.starts_with(kStart) || !envelope.ends_with(kEnd)) return std::nullopt;
  std::size_t at = kStart.size();
  if (at < envelope.size() && envelope[at] == '-') ++at;
  const std::size_t digits = at;
  while (at < envelope.size() && envelope[at] >= '0' && envelope[at] <= '9') ++at;
  if (at == digits || envelope.substr(at, kValue.size()) != kValue) return std::nullopt;
  const std::string_view id = envelope.substr(kStart.size(), at - kStart.size());
  const std::size_t body = at + kValue.size();
  if (body > envelope.size() - kEnd.size()) return std::nullopt;
  // The value's JSON string, its quotation marks included; the parser
  // refuses a bad escape, a raw control character, ill-formed UTF-8 and
  // half of a surrogate pair.
  const std::string_view literal = envelope.substr(body - 1, envelope.size() - body);
  nlohmann::json value = nlohmann::json::parse(literal, nullptr, false);
  if (!value.is_string()) return std::nullopt;
  const auto& chars = value.get_ref<const std::string&>();
  if (chars.find('\0') != std::string::npos) return std::nullopt;
  std::string out;
  out.reserve(chars.size() + id.size() + 24);
  out += kStringAnswerMark;
  out.append(kStart).append(id).append(",\"ok\":true}\n").append(chars);
  return out;
}

std::string reply_envelope(std::int64_t id, bool ok, std::string_view payload) {
  base::json::Writer w;
  w.reserve(payload.size() + 48);
  w.begin_object().key("id").value(id).key("ok").value(ok);
  if (ok) {
    w.key("value").raw(payload.empty() ? std::string_view("null") : payload);
  } else {
    w.key("error").value(payload);
  }
  w.end_object();
  return w.take();
}

}  // namespace framework
