// The update package's signature: minisign against the configured key, and
// the version its signed comment names.
#include "framework/updater.h"

#include "framework/minisign.h"

namespace framework::updater {

base::Status verify_package(std::span<const std::uint8_t> package, std::string_view signature,
                            std::string_view pubkey, std::string_view version) {
  auto key = minisign::parse_public_key_base64(pubkey);
  if (!key) return base::fail("The configured update key is not usable: " + key.error());
  if (signature.empty()) return base::fail("The update package has no signature");
  auto file = minisign::decode_base64(signature);
  if (!file) return base::fail("The update package's signature is not valid Base64");
  auto comment = minisign::verify(*key, *file, package);
  if (!comment) return base::fail("The update package's signature check failed: " + comment.error());
  // The comment is signed; naming the version in it stops an older signed
  // package from being offered under a newer version number.
  const std::string wanted = "version:" + std::string(version);
  std::size_t pos = 0;
  const std::string& text = *comment;
  while (pos < text.size()) {
    std::size_t end = text.find_first_of(" \t", pos);
    if (end == std::string::npos) end = text.size();
    if (text.compare(pos, end - pos, wanted) == 0) return {};
    pos = end + 1;
  }
  return base::fail("The update package's signed comment does not name version " + std::string(version) +
                    ": " + text);
}

}  // namespace framework::updater
