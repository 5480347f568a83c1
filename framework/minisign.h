// Verification of minisign signatures (Ed25519 through libsodium): the
// public key as minisign writes it, signatures of the hashed ("ED") and the
// legacy ("Ed") kind, and the signed trusted comment.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace framework::minisign {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// The two-line public-key file: "untrusted comment: ..." and the Base64 of
// "Ed", the key id and the key.
base::Result<PublicKey> parse_public_key_file(std::string_view text);
// The Base64 of that whole file (the 152-character configured form).
base::Result<PublicKey> parse_public_key_base64(std::string_view base64_of_file);

// The key id as minisign prints it: the stored little-endian number in
// upper-case hex without leading zeros ("0" for an id of zero), so it matches
// the id in the untrusted comment of minisign's key files.
std::string key_id_text(const std::array<std::uint8_t, 8>& key_id);

// Checks the four-line signature file `signature` ("untrusted comment: ...",
// the Base64 of the algorithm, key id and signature, "trusted comment: ..."
// and the Base64 of the signature over signature and comment) for
// `message`, and answers the trusted comment. Fails closed: an unreadable
// file, another key id, an unknown algorithm, or either signature not
// verifying is an error ("Signature was made by another key (" + id + ")",
// "Signature does not match the data", "Trusted comment signature does not
// verify", ...).
base::Result<std::string> verify(const PublicKey& key, std::string_view signature,
                                 std::span<const std::uint8_t> message);

// Base64 (standard alphabet, padded), strict: every character must belong.
base::Result<std::string> decode_base64(std::string_view text);
std::string encode_base64(std::span<const std::uint8_t> bytes);

}  // namespace framework::minisign
