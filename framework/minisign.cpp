// minisign's key and signature files, checked with libsodium's Ed25519 and
// BLAKE2b-512.
#include "framework/minisign.h"

#include <sodium.h>

#include <vector>

namespace framework::minisign {

namespace {

// The space at the end belongs to the prefix: a line that stops at the colon is refused. verify
// also cuts this exact length off the trusted line to get the comment.
constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// Lines split at "\n" with a "\r" before it dropped; a final line end adds
// no empty line.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The lines are views into `text`, so they hold only as long as the caller's buffer does.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    // Empty lines inside the text are kept and count towards the exact line counts the callers
    // demand: "a\n\nb" gives three lines, "a\n" gives one.
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool sodium_ready() {
  // The static runs the start once, even with several threads calling. sodium_init answers 1 when
  // the library was already started, so only a negative result is a failure.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

base::Result<std::string> decode_base64(std::string_view text) {
  if (!sodium_ready()) return base::fail("libsodium cannot start");
  // Four characters give three bytes, and the extra 3 leave room for a partial group: 56
  // characters reserve 45 bytes for the 42 they decode to.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // No character is ignored, so a blank or line end stops the decoding. Because `end` is passed,
  // libsodium reports such a stop as success; comparing `end` with the end of the text is what
  // refuses leftover characters.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return base::fail("not valid Base64");
  out.resize(length);
  return out;
}

std::string encode_base64(std::span<const std::uint8_t> bytes) {
  sodium_ready();
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::string key_id_text(const std::array<std::uint8_t, 8>& key_id) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The last stored byte is the most significant, so the walk goes backwards: bytes 2A 01 followed
  // by six zeros give "000000000000012A", then "12A".
  for (std::size_t i = key_id.size(); i-- > 0;) {
    out.push_back(kHex[key_id[i] >> 4]);
    out.push_back(kHex[key_id[i] & 0xF]);
  }
  const std::size_t first = out.find_first_not_of('0');
  return first == std::string::npos ? "0" : out.substr(first);
}

base::Result<PublicKey> parse_public_key_file(std::string_view text) {
  auto lines = lines_of(text);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrusted))
    return base::fail("Invalid public key: expected an untrusted comment line and a key line");
  auto raw = decode_base64(lines[1]);
  if (!raw) return base::fail("Invalid public key: " + raw.error());
  // 2 bytes of algorithm, 8 of key id and 32 of key. The copies below use fixed offsets and rely
  // on this length to fit their arrays.
  if (raw->size() != 42)
    return base::fail("Invalid public key: the key line holds " + std::to_string(raw->size()) +
                      " bytes, not 42");
  if (raw->compare(0, 2, "Ed") != 0) return base::fail("Invalid public key: unknown algorithm");
  PublicKey key;
  std::copy(raw->begin() + 2, raw->begin() + 10, key.key_id.begin());
  std::copy(raw->begin() + 10, raw->end(), key.key.begin());
  return key;
}

// Two layers of Base64: this one yields the file's text, whose key line is then decoded again.
base::Result<PublicKey> parse_public_key_base64(std::string_view base64_of_file) {
  auto file = decode_base64(base64_of_file);
  if (!file) return base::fail("Invalid public key: " + file.error());
  return parse_public_key_file(*file);
}

base::Result<std::string> verify(const PublicKey& key, std::string_view signature,
                                 std::span<const std::uint8_t> message) {
  if (!sodium_ready()) return base::fail("libsodium cannot start");
  auto lines = lines_of(signature);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return base::fail("Invalid signature: expected four lines with an untrusted and a trusted comment");
  auto raw = decode_base64(lines[1]);
  if (!raw) return base::fail("Invalid signature: " + raw.error());
  // 2 bytes of algorithm, 8 of key id and 64 of signature.
  if (raw->size() != 74)
    return base::fail("Invalid signature: the signature line holds " + std::to_string(raw->size()) +
                      " bytes, not 74");
  auto global = decode_base64(lines[3]);
  if (!global) return base::fail("Invalid signature: trusted comment signature: " + global.error());
  // The check below takes a signature pointer without a length, so the 64 bytes must be there
  // before it is called.
  if (global->size() != crypto_sign_BYTES)
    return base::fail("Invalid signature: trusted comment signature holds " + std::to_string(global->size()) +
                      " bytes, not 64");

  const std::string_view algorithm = std::string_view(*raw).substr(0, 2);
  const bool hashed = algorithm == "ED";
  if (!hashed && algorithm != "Ed") return base::fail("Invalid signature: unknown algorithm");
  std::array<std::uint8_t, 8> key_id{};
  std::copy(raw->begin() + 2, raw->begin() + 10, key_id.begin());
  // Compared before any signature is checked, so a wrong key gets an error naming both ids instead
  // of a plain mismatch.
  if (key_id != key.key_id)
    return base::fail("Signature was made by another key (" + key_id_text(key_id) + ", expected " +
                      key_id_text(key.key_id) + ")");
  // Points into `raw`, which must stay alive and unchanged until the check is done.
  const auto* sig = reinterpret_cast<const unsigned char*>(raw->data() + 10);

  // "ED" signs the BLAKE2b-512 digest of the data, "Ed" the data itself.
  std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
  const unsigned char* signed_bytes = message.data();
  unsigned long long signed_length = message.size();
  if (hashed) {
    crypto_generichash(digest.data(), digest.size(), message.data(), message.size(), nullptr, 0);
    signed_bytes = digest.data();
    signed_length = digest.size();
  }
  if (crypto_sign_verify_detached(sig, signed_bytes, signed_length, key.key.data()) != 0)
    return base::fail("Signature does not match the data");

  // The second signature covers the first one and the trusted comment, so
  // the comment cannot be swapped between signatures.
  std::string comment(lines[2].substr(kTrusted.size()));
  // Starts past the algorithm and key id, and the comment joins without its prefix or line end: a
  // comment of 20 bytes makes 84 covered bytes.
  std::string covered(raw->data() + 10, crypto_sign_BYTES);
  covered += comment;
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                  reinterpret_cast<const unsigned char*>(covered.data()), covered.size(),
                                  key.key.data()) != 0)
    return base::fail("Trusted comment signature does not verify");
  // Reached only when both signatures verify. An empty comment is still a success, so callers must
  // test the result, not the text.
  return comment;
}

}  // namespace framework::minisign
