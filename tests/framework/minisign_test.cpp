// Our minisign verifier against Debian's minisign program as a peer: keys
// and signatures made by the program, and for every altered signature or
// message the two verdicts must agree.
#include "framework/minisign.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>

#include "tests/framework/support.h"

namespace {

namespace stdfs = std::filesystem;
using services_test::read_file;
using services_test::run_program;
using services_test::TempDir;
using services_test::write_file;

// The span only points into `text`, so it must not outlive that string. A temporary such as
// `lines[1] + "\n"` is fine as long as the call using the span is part of the same expression,
// since the temporary lives until that expression ends.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Line ends are dropped and a final one adds no empty line: "a\nb\n" gives "a" and "b", while
// "a\n\nb" keeps its empty middle line. Empty text gives no lines, so callers that index with `at`
// throw on it.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    // A last line without a line end runs to the end of the text; `pos` then becomes size + 1,
    // which ends the loop.
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return lines;
}

// Ends every line, the last one too, so splitting and joining returns the same text only if that
// text ended with a line end.
std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

// Flips one bit of byte `index` in a Base64 line.
std::string flip_in_base64(const std::string& line, std::size_t index) {
  auto raw = framework::minisign::decode_base64(line);
  EXPECT_TRUE(raw);
  std::string bytes = *raw;
  // XOR with 1 is sure to change the byte, whatever its value. `index` counts decoded bytes, not
  // Base64 characters, and the length stays the same, so a refusal comes from the content and not
  // from the form.
  bytes[index] = static_cast<char>(bytes[index] ^ 0x01);
  return framework::minisign::encode_base64(bytes_of(bytes));
}

// Each test gets two new key pairs and a signed-over message in a directory of its own: signatures
// are checked against "ours", and "other" stands for a key that must not be accepted.
class MinisignTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Run before anything else, so that a machine without the program fails here with a clear
    // message; a fatal failure in SetUp also keeps the test body from running.
    ASSERT_EQ(run_program({"minisign", "-v"}), 0) << "Debian's minisign program is needed (package minisign)";
    for (const char* name : {"ours", "other"}) {
      const std::string base = (temp_ / name).string();
      // -W makes a key without a password, so neither this step nor the later signing stops to ask
      // for one.
      ASSERT_EQ(run_program({"minisign", "-G", "-W", "-p", base + ".pub", "-s", base + ".key"}), 0);
    }
    message_ = "package bytes\n";
    // The length is given because the literal starts with a zero byte: read as a C string it would
    // be empty. The message thus also covers data that is not text.
    message_ += std::string("\x00\x01\x02", 3);
    message_ += " and more";
    write_file(temp_ / "message", message_);
  }

  // Signs `file` with key `key` ("ours" or "other"); `legacy` makes an "Ed" signature.
  std::string sign(const stdfs::path& file, const std::string& key, bool legacy,
                   const std::string& comment = "version:2.1.0") {
    // The name carries key and form, such as message.ours.minisig or message.ours.legacy.minisig,
    // so several signatures of one file can stand side by side. KeyIdTextIsMinisignsForm opens the
    // first of these by name.
    const std::string sig = file.string() + "." + key + (legacy ? ".legacy" : "") + ".minisig";
    std::vector<std::string> argv = {"minisign", "-S",          "-s", (temp_ / (key + ".key")).string(),
                                     "-m",       file.string(), "-x", sig,
                                     "-t",       comment};
    // Position 2 is right after "minisign" and "-S". Without -l the program signs a hash of the
    // file (an "ED" signature) and not the file itself.
    if (legacy) argv.insert(argv.begin() + 2, "-l");
    // An ASSERT cannot be used here, since it returns without a value and this function returns a
    // string.
    EXPECT_EQ(run_program(argv), 0);
    return read_file(sig);
  }

  framework::minisign::PublicKey our_key() {
    auto key = framework::minisign::parse_public_key_file(read_file(temp_ / "ours.pub"));
    EXPECT_TRUE(key) << key.error();
    return *key;
  }

  TempDir temp_;
  // The same bytes as in the file "message": minisign signs the file, while our verifier is given
  // this string.
  std::string message_;
};

TEST_F(MinisignTest, ReadsTheConfiguredKeyForm) {
  const std::string file = read_file(temp_ / "ours.pub");
  // The configured form is Base64 over the whole key file, its comment line included, so the key
  // line is encoded twice.
  const std::string configured = framework::minisign::encode_base64(bytes_of(file));
  EXPECT_EQ(configured.size(), 152u);
  auto key = framework::minisign::parse_public_key_base64(configured);
  ASSERT_TRUE(key) << key.error();
  // minisign names the key id in the comment line of the file.
  const std::string comment = split_lines(file).at(0);
  EXPECT_EQ(comment,
            "untrusted comment: minisign public key " + framework::minisign::key_id_text(key->key_id));

  struct Case {
    const char* name;
    std::string text;
    std::string error;
  };
  const std::vector<std::string> lines = split_lines(file);
  // Each text gets past the checks before the one it is meant for. The short key line is cut at 40
  // characters, a multiple of four, so it is still valid Base64 and decodes to 30 bytes, which
  // leaves only the length to complain about.
  const Case refusals[] = {
      {"not Base64", "not base64!", "Invalid public key: not valid Base64"},
      {"one line only", framework::minisign::encode_base64(bytes_of(lines[1] + "\n")),
       "Invalid public key: expected an untrusted comment line and a key line"},
      {"short key line",
       framework::minisign::encode_base64(bytes_of(lines[0] + "\n" + lines[1].substr(0, 40) + "\n")),
       "Invalid public key: the key line holds 30 bytes, not 42"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.name);
    auto refused = framework::minisign::parse_public_key_base64(c.text);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), c.error);
  }
}

// minisign writes a key id as a number, without leading zeros. The ids here
// are fixed, so the forms that a generated key shows only now and then (a
// leading zero nibble, a zero top byte) are checked on every run, and the
// program itself names one of them.
TEST_F(MinisignTest, KeyIdTextIsMinisignsForm) {
  using Id = std::array<std::uint8_t, 8>;
  struct Case {
    const char* name;
    Id id;  // as stored: little-endian
    std::string text;
  };
  // The text is read from the last byte to the first, and leading zeros go digit by digit, not
  // byte by byte: the id ending in 0x0E, 0x00 loses three zeros and keeps thirteen digits. An id
  // of zero still keeps one digit.
  const Case cases[] = {
      {"sixteen digits", {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE}, "FEDCBA9876543210"},
      {"a leading zero nibble", {0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01}, "123456789ABCDEF"},
      {"a zero top byte", {0x68, 0xDF, 0x11, 0x9C, 0xD9, 0xEE, 0x0E, 0x00}, "EEED99C11DF68"},
      {"zeros inside are kept", {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10}, "1000000000000000"},
      {"zero", {}, "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(framework::minisign::key_id_text(c.id), c.text);
  }

  // Our key with its id changed to one with a leading zero nibble: minisign
  // refuses our signature with it and names both ids.
  const std::vector<std::string> lines = split_lines(read_file(temp_ / "ours.pub"));
  std::string raw = *framework::minisign::decode_base64(lines.at(1));
  const Id altered = {0x68, 0xDF, 0x11, 0x9C, 0xD9, 0xEE, 0x0E, 0x0A};
  // The decoded key line is two bytes of algorithm, eight of id and 32 of key. Writing from byte 2
  // changes the id alone, so the id is what minisign has to object to.
  std::copy(altered.begin(), altered.end(), raw.begin() + 2);
  write_file(temp_ / "altered.pub",
             "untrusted comment: altered\n" + framework::minisign::encode_base64(bytes_of(raw)) + "\n");
  // Only the file this leaves behind, message.ours.minisig, is needed; the returned text is not.
  sign(temp_ / "message", "ours", false);
  const int refused =
      run_program({"minisign", "-V", "-p", (temp_ / "altered.pub").string(), "-m",
                   (temp_ / "message").string(), "-x", (temp_ / "message.ours.minisig").string()},
                  "/dev/null", (temp_ / "refusal.txt").string());
  EXPECT_EQ(refused, 1);
  const std::string said = read_file(temp_ / "refusal.txt");
  // The id is held in place on both sides: a printed leading zero would break the match in front,
  // and a further digit would break it before the line end.
  EXPECT_NE(said.find("the key id in the public key is " + framework::minisign::key_id_text(altered) + "\n"),
            std::string::npos)
      << said;
  // The top byte is 0x0A, so one zero digit is dropped and fifteen remain.
  EXPECT_EQ(framework::minisign::key_id_text(altered), "A0EEED99C11DF68");
}

TEST_F(MinisignTest, AgreesWithTheMinisignProgram) {
  const auto message = temp_ / "message";
  const std::string hashed = sign(message, "ours", false);
  const std::string legacy = sign(message, "ours", true);
  const std::string by_other = sign(message, "other", false);
  auto edit_line = [](const std::string& sig, std::size_t line,
                      const std::function<std::string(std::string)>& f) {
    auto lines = split_lines(sig);
    lines.at(line) = f(lines.at(line));
    return join_lines(lines);
  };

  struct Case {
    const char* name;
    std::string signature;
    std::string message;
    bool accepted;
  };
  std::string changed = message_;
  // Turns the "k" of "package" into "K": same length, one bit different.
  changed[3] = static_cast<char>(changed[3] ^ 0x20);
  // Byte 30 of the signature line lies past the two algorithm bytes and the eight id bytes, so the
  // signature itself is damaged and the key still seems to be the right one. Byte 5 of the last
  // line damages the comment's signature, while the one over the message stays good.
  const Case cases[] = {
      {"hashed signature", hashed, message_, true},
      {"legacy signature", legacy, message_, true},
      {"untrusted comment is not signed",
       edit_line(hashed, 0, [](std::string) { return "untrusted comment: mine"; }), message_, true},
      {"one byte of the message changed (hashed)", hashed, changed, false},
      {"one byte of the message changed (legacy)", legacy, changed, false},
      {"a byte appended", hashed, message_ + "x", false},
      {"message cut short", legacy, message_.substr(0, message_.size() - 1), false},
      {"trusted comment changed",
       edit_line(hashed, 2, [](std::string) { return "trusted comment: version:9.9.9"; }), message_, false},
      {"signed by another key", by_other, message_, false},
      {"signature bytes altered", edit_line(hashed, 1, [](std::string l) { return flip_in_base64(l, 30); }),
       message_, false},
      {"comment signature altered", edit_line(hashed, 3, [](std::string l) { return flip_in_base64(l, 5); }),
       message_, false},
      {"legacy signature relabelled as hashed",
       edit_line(legacy, 1,
                 [](std::string l) {
                   auto raw = *framework::minisign::decode_base64(l);
                   // "Ed" becomes "ED", so a verifier hashes the message first and compares with a
                   // signature that was made over the message itself.
                   raw[1] = 'D';
                   return framework::minisign::encode_base64(bytes_of(raw));
                 }),
       message_, false},
  };
  const auto key = our_key();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(temp_ / "case.msg", c.message);
    write_file(temp_ / "case.minisig", c.signature);
    const int peer = run_program({"minisign", "-V", "-q", "-p", (temp_ / "ours.pub").string(), "-m",
                                  (temp_ / "case.msg").string(), "-x", (temp_ / "case.minisig").string()});
    // A -1 must not be taken for a verdict: it would count as a refusal and let every refusing
    // case pass.
    ASSERT_NE(peer, -1);
    auto ours = framework::minisign::verify(key, c.signature, bytes_of(c.message));
    // Both verdicts are held against the expected one, not just against each other, so two
    // verifiers that are wrong in the same way still fail.
    EXPECT_EQ(peer == 0, c.accepted) << "minisign's verdict";
    EXPECT_EQ(ours.ok(), c.accepted) << (ours ? "accepted" : ours.error());
    if (ours) {
      // On success the verifier returns the trusted comment without its "trusted comment: "
      // prefix; this is the default text given by `sign`.
      EXPECT_EQ(*ours, "version:2.1.0");
    }
  }
}

TEST_F(MinisignTest, RefusalsSayWhy) {
  const auto key = our_key();
  const std::string hashed = sign(temp_ / "message", "ours", false);
  const std::string by_other = sign(temp_ / "message", "other", false);
  // Needed only for its id, which the refusal must name next to the expected one.
  auto other_key = framework::minisign::parse_public_key_file(read_file(temp_ / "other.pub"));
  ASSERT_TRUE(other_key);
  auto lines = split_lines(hashed);

  struct Case {
    const char* name;
    std::string signature;
    std::string message;
    std::string error;
  };
  // Here the exact wording counts, so minisign is not asked. In "changed comment" the signature
  // over the message is still good, which shows that the comment is checked separately.
  const Case cases[] = {
      {"another key", by_other, message_,
       "Signature was made by another key (" + framework::minisign::key_id_text(other_key->key_id) +
           ", expected " + framework::minisign::key_id_text(key.key_id) + ")"},
      {"changed data", hashed, message_ + "!", "Signature does not match the data"},
      {"changed comment", join_lines({lines[0], lines[1], "trusted comment: x", lines[3]}), message_,
       "Trusted comment signature does not verify"},
      {"no signature at all", "", message_,
       "Invalid signature: expected four lines with an untrusted and a trusted comment"},
      {"comment lines missing", join_lines({lines[1], lines[3]}), message_,
       "Invalid signature: expected four lines with an untrusted and a trusted comment"},
      {"signature line not Base64", join_lines({lines[0], "***", lines[2], lines[3]}), message_,
       "Invalid signature: not valid Base64"},
      {"unknown algorithm",
       join_lines({lines[0],
                   [&] {
                     auto raw = *framework::minisign::decode_base64(lines[1]);
                     // "Xd" or "XD" is no known algorithm, and the length is unchanged, so the
                     // line fails on its algorithm and not on its size.
                     raw[0] = 'X';
                     return framework::minisign::encode_base64(bytes_of(raw));
                   }(),
                   lines[2], lines[3]}),
       message_, "Invalid signature: unknown algorithm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = framework::minisign::verify(key, c.signature, bytes_of(c.message));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
  }
}

}  // namespace
