// The update manifest: what the endpoint offers for this platform, and the
// platform's key in it.
#include "framework/updater.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>

#include "base/json_writer.h"
#include "framework/updater_steps.h"

namespace framework::updater {

namespace {

// Recurses through the parsed value and hands each part to the writer, which builds the text.
// nlohmann::json keeps object members sorted by key, so they come out in that order and not in the
// manifest's.
void write_json(base::json::Writer& out, const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::object:
      out.begin_object();
      for (const auto& [key, member] : value.items()) {
        out.key(key);
        write_json(out, member);
      }
      out.end_object();
      break;
    case nlohmann::json::value_t::array:
      out.begin_array();
      for (const auto& item : value) write_json(out, item);
      out.end_array();
      break;
    case nlohmann::json::value_t::string:
      out.value(value.get_ref<const std::string&>());
      break;
    case nlohmann::json::value_t::boolean:
      out.value(value.get<bool>());
      break;
    case nlohmann::json::value_t::number_integer:
      out.value(value.get<std::int64_t>());
      break;
    case nlohmann::json::value_t::number_unsigned: {
      const auto number = value.get<std::uint64_t>();
      // The parser stores non-negative integers as unsigned, so ordinary numbers such as 5 arrive
      // here and go out as signed. 9223372036854775808 is one past the signed maximum and is
      // written as raw digits instead, since the cast would make it negative.
      if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        out.value(static_cast<std::int64_t>(number));
      } else {
        out.raw(std::to_string(number));
      }
      break;
    }
    case nlohmann::json::value_t::number_float:
      out.value(value.get<double>());
      break;
    // JSON null lands here.
    default:
      out.null();
      break;
  }
}

// A member of another type counts as missing, so a number under "version" gives the same error as
// no version at all.
std::optional<std::string> optional_string(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

// Chosen at compile time: it names the architecture the program was built for, not the machine it
// runs on.
std::string platform_key() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__i386__)
  return "linux-i686";
#elif defined(__arm__)
  return "linux-armv7";
#else
  return "linux-unknown";
#endif
}

// Has three outcomes: an error for an unusable manifest, an empty optional when there is nothing
// to install, and a filled Update.
base::Result<std::optional<Update>> parse_manifest(std::string_view text, std::string_view current_version,
                                                   std::string_view platform) {
  // With exceptions off, a syntax error gives a discarded value, which the next line tests.
  const nlohmann::json doc = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return base::fail("The update manifest is not valid JSON");
  if (!doc.is_object()) return base::fail("The update manifest is not a JSON object");
  auto version_text = optional_string(doc, "version");
  if (!version_text) return base::fail("The update manifest has no \"version\" text");
  auto version = parse_version(*version_text);
  if (!version) return base::fail("The update manifest's version is not valid: " + version.error());
  auto current = parse_version(current_version);
  if (!current) return base::fail("The running version is not valid: " + current.error());
  // An equal or older version ends here, before "platforms" is looked at, so a manifest without
  // that object is no error when nothing newer is offered.
  if (compare(*version, *current) <= 0) return std::optional<Update>{};

  auto platforms = doc.find("platforms");
  if (platforms == doc.end() || !platforms->is_object())
    return base::fail("The update manifest has no \"platforms\" object");
  auto entry = platforms->find(platform);
  // A newer version without a package for this platform counts as no update, while an entry that
  // is present but malformed is an error.
  if (entry == platforms->end()) return std::optional<Update>{};
  if (!entry->is_object())
    return base::fail("The update manifest's entry for " + std::string(platform) + " is not an object");
  auto url = optional_string(*entry, "url");
  if (!url || !is_https(*url))
    return base::fail("The update manifest's package address for " + std::string(platform) +
                      " is missing or not HTTPS");
  auto signature = optional_string(*entry, "signature");
  // Only presence is checked here; decoding the signature and checking it against the package is
  // verify_package()'s work.
  if (!signature || signature->empty())
    return base::fail("The update manifest has no signature for " + std::string(platform));

  Update update;
  update.version = *version_text;
  update.current_version = std::string(current_version);
  // Date and notes may be absent: a missing or non-text value leaves them empty and does not
  // reject the update.
  update.date = optional_string(doc, "pub_date");
  update.notes = optional_string(doc, "notes");
  update.url = *url;
  update.signature = *signature;
  base::json::Writer raw;
  // Written anew from the parsed document, so spacing and member order can differ from the
  // received text, while members not read above are kept.
  write_json(raw, doc);
  update.raw_json = raw.take();
  return std::optional<Update>(std::move(update));
}

}  // namespace framework::updater
