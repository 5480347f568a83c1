// The relay script injected into the page's top frame.
#include "framework/relay.h"

#include <string>

#include "base/json_writer.h"
#include "framework/message.h"
#include "framework/message_reader.h"

namespace framework {

std::string_view relay_script() {
  // Runs in the bridge's own script world of the top frame, so neither the
  // page's scripts nor a sub-frame can reach the message handler directly.
  // Event details cross the world boundary only as strings. A message too
  // long for the native side is refused here already, its id read from its
  // start, and so is one that would take the texts of the calls still
  // unanswered past the native side's bound (counted here in characters,
  // never more than the native side's bytes): handing it over would cost
  // the window's thread its copy, and the window's process one more text
  // held for each message it has not yet taken.
  static const std::string script = [] {
    std::string limit = std::to_string(kMaxMessageBytes);
    std::string bound = std::to_string(MessageReader::kMaxUnansweredBytes);
    std::string too_long;
    base::json::append_string(too_long, message_too_long_text());
    std::string too_much;
    base::json::append_string(too_much, unanswered_too_large_text(MessageReader::kMaxUnansweredBytes));
    return R"JS((() => {
  const handler = window.webkit.messageHandlers.qv;
  const reply = (text) => window.dispatchEvent(new CustomEvent('qv:reply', { detail: text }));
  // The calls, by id, whose long string answer the page reads as it
  // arrives (their message began with "~"): its pieces go on to the page
  // as they come, and are not held here.
  const readers = new Set();
  // Each piece goes as it came, under an event name of its call's.
  const handOn = (id, piece) => window.dispatchEvent(new CustomEvent('qv:piece:' + id, { detail: piece }));
  // A long answer's pieces, by token, until its call is answered; or the
  // id of the call whose pieces the page reads.
  const pieces = new Map();
  globalThis.__qvPiece = (token, piece) => {
    const list = pieces.get(token);
    if (typeof list === 'number') return handOn(list, piece);
    if (list) return list.push(piece);
    const m = /^#\{"id":(-?\d+),/.exec(piece.slice(0, 40));
    const id = m ? Number(m[1]) : NaN;
    if (!readers.has(id)) return pieces.set(token, [piece]);
    pieces.set(token, id);
    handOn(id, piece);
  };
  const PIECED = 'qv-pieces:';
  // The answer as the page takes it: null when the page read its pieces.
  const whole = (answer) => {
    if (typeof answer !== 'string' || !answer.startsWith(PIECED)) return answer;
    const token = answer.slice(PIECED.length);
    const list = pieces.get(token) || [];
    pieces.delete(token);
    return typeof list === 'number' ? null : list.join('');
  };
  // A message's id, read from its start (the page writes it first), or null.
  const idOf = (text) => {
    const m = /^\s*\{\s*"id"\s*:\s*(-?\d+)[^.eE\d]/.exec(text.slice(0, 40));
    return m ? Number(m[1]) : null;
  };
  const refuse = (text, error) => reply(JSON.stringify({ id: idOf(text) ?? 0, ok: false, error }));
  // The characters of the messages handed over and not yet answered.
  let unanswered = 0;
  window.addEventListener('qv:invoke', (e) => {
    let text = e.detail;
    if (typeof text !== 'string') return;
    const read = text.charCodeAt(0) === 126;
    if (read) text = text.slice(1);
    if (text.length > )JS" +
           limit + R"JS() return refuse(text, )JS" + too_long + R"JS();
    if (unanswered + text.length > )JS" +
           bound + R"JS() return refuse(text, )JS" + too_much + R"JS();
    const size = text.length;
    unanswered += size;
    const reader = read ? idOf(text) : null;
    if (reader !== null) readers.add(reader);
    handler.postMessage(text).then((answer) => {
      unanswered -= size;
      readers.delete(reader);
      const taken = whole(answer);
      if (taken === null) window.dispatchEvent(new CustomEvent('qv:pieces-end', { detail: String(reader) }));
      else reply(taken);
    }, (err) => {
      unanswered -= size;
      readers.delete(reader);
      let id = null;
      try { id = JSON.parse(text).id; } catch (_) {}
      reply(JSON.stringify({ id, ok: false, error: String((err && err.message) || err) }));
    });
  });
  globalThis.__qvDeliver = (text) => window.dispatchEvent(new CustomEvent('qv:event', { detail: text }));
  document.addEventListener('click', (e) => {
    const link = e.target instanceof Element ? e.target.closest('a') : null;
    if (!link || link.target !== '_blank') return;
    const href = link.href;
    if (!href || !/^(https?|mailto|tel):/i.test(href)) return;
    e.preventDefault();
    handler.postMessage(JSON.stringify({ id: 0, cmd: 'plugin:shell|open', args: { path: href } })).catch(() => {});
  }, true);
})();
)JS";
  }();
  return script;
}

bool is_own_uri(std::string_view uri) {
  if (uri.size() <= kScheme.size() + 1) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    char c = uri[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kScheme[i]) return false;
  }
  return uri[kScheme.size()] == ':';
}

}  // namespace framework
