// The answers' forms on their way to the page: the envelope the page's
// module reads, and the pieces a long answer travels in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace framework {

// One envelope the page's module reads: {"id":N,"ok":true,"value":V} or
// {"id":N,"ok":false,"error":"text"}. `payload` is a JSON value when ok,
// the error text otherwise.
std::string reply_envelope(std::int64_t id, bool ok, std::string_view payload);

// An answer longer than kAnswerPieceBytes reaches the page in pieces, each
// handed to the relay's globalThis.__qvPiece(token, piece) in a turn of
// the main loop of its own; the call is then answered with kPiecedAnswer
// and the token, and the relay answers the page with the pieces joined, or,
// for a call that reads its answer as it arrives, has handed each piece on
// to the page as it came and tells it the answer has ended.
// Handed over in one message, a text of megabytes holds the main thread,
// the transfer and the page's thread for one long stretch without a frame.
inline constexpr std::size_t kAnswerPieceBytes = std::size_t{1} << 18;
inline constexpr std::string_view kPiecedAnswer = "qv-pieces:";

// The text a long answer whose value is a string travels in, its pieces
// joined: "#", the envelope without its value ({"id":N,"ok":true}), a line
// break, then the value's own characters, which the page's module takes as
// the value. The page then holds the value's text once, without its quotes
// and escapes, and parses no envelope of megabytes. nullopt for any other
// envelope, and for a value holding U+0000 or half of a surrogate pair.
inline constexpr char kStringAnswerMark = '#';
std::optional<std::string> string_answer_text(std::string_view envelope);

// Where `text` (UTF-8) is cut into pieces of at most `size` bytes: the end
// of each piece, the last one text.size(). A cut never falls inside a
// character's bytes (a piece is then shorter, or longer when one character
// is longer than `size`).
std::vector<std::size_t> answer_piece_ends(std::string_view text, std::size_t size);

}  // namespace framework
