// Floods of messages from page script in the real window, at sizes that run
// quickly: every message is answered once, those past a bound with its own
// refusal (values far beyond their text, event names too long, more
// listeners than allowed, more text unanswered than the calls may hold),
// and a small write made right after each flood is written.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { dataDirOf, startWindow } from './window.mjs';

const MiB = 2 ** 20;
const tooManyValues = "Invalid call: the message's values would take more than 4 times its length";
const tooMuchUnanswered = `Invalid call: the calls still unanswered would hold more than ${160 * MiB} bytes`;
const nameTooLong = 'invalid args `event` for command `listen`: an event name is at most 256 bytes long';
const tooManyListeners = 'Command plugin:event|listen refused: the page has 256 listeners already';

describe('floods from page script in the window', () => {
  let session;
  let driver;

  before(async () => {
    session = await startWindow();
    driver = session.driver;
    await driver.manage().setTimeouts({ script: 120000 });
    await driver.wait(() => driver.executeScript("return performance.getEntriesByName('qv:startup-done').length > 0"), 30000);
  });

  after(async () => {
    if (session) await session.stop();
  });

  // In the page: `count` messages, each head + filler x times + tail with
  // ID replaced by its id, all sent in one go, then a small write of `data`
  // to `file`; answers the flood's replies in order and the write's.
  const flood = (count, [head, filler, times, tail], file, data) =>
    driver.executeAsyncScript(
      function (count, head, filler, times, tail, file, data, done) {
        const replies = new Map();
        const wanted = new Set();
        let id = 8000000 + Math.floor(Math.random() * 1000000);
        const ids = [];
        window.addEventListener('qv:reply', function onReply(e) {
          const text = e.detail;
          const reply = JSON.parse(text[0] === '#' ? text.slice(1, text.indexOf('\n')) : text);
          if (!wanted.has(reply.id)) return;
          replies.set(reply.id, reply);
          if (replies.size < wanted.size) return;
          window.removeEventListener('qv:reply', onReply);
          done({ flood: ids.map((i) => replies.get(i)), write: replies.get(id) });
        });
        const body = filler.repeat(times);
        const send = (my, text) => {
          wanted.add(my);
          window.dispatchEvent(new CustomEvent('qv:invoke', { detail: text }));
        };
        for (let i = 0; i < count; i++) {
          const my = ++id;
          ids.push(my);
          send(my, head.replaceAll('ID', String(my)) + body + tail.replaceAll('ID', String(my)));
        }
        const my = ++id;
        send(my, JSON.stringify({ id: my, cmd: 'plugin:fs|write_text_file', args: { path: file, data } }));
      },
      count,
      head,
      filler,
      times,
      tail,
      file,
      data,
    );

  test('answers each message of a flood once, refusing those past a bound, and writes what comes after', async () => {
    const cases = [
      {
        name: 'lists of empty objects to a read',
        count: 20,
        parts: ['{"id":ID,"cmd":"plugin:fs|exists","args":{"path":"/nowhere","pad":[', '{},', Math.floor(MiB / 3), '{}]}}'],
        answers: (flood) => flood.every((r) => r.ok === false && r.error === tooManyValues),
      },
      {
        name: 'lists of empty objects to a command',
        count: 20,
        parts: ['{"id":ID,"cmd":"get_ids_from_hat","args":{"filePath":"/nowhere.HAT","pad":[', '{},', Math.floor(MiB / 3), '{}]}}'],
        answers: (flood) => flood.every((r) => r.ok === false && r.error === tooManyValues),
      },
      {
        name: 'listens with names of a MiB',
        count: 20,
        parts: ['{"id":ID,"cmd":"plugin:event|listen","args":{"handler":ID,"event":"', 'e', MiB, '"}}'],
        answers: (flood) => flood.every((r) => r.ok === false && r.error === nameTooLong),
      },
      {
        // All are sent before any can be answered: the first ones fit (40,
        // less any call of the page's own still unanswered), the rest not.
        name: 'more text than the unanswered calls may hold',
        count: 60,
        parts: ['{"id":ID,"cmd":"plugin:fs|exists","args":{"path":"/nowhere","pad":"', 'p', 4 * MiB - 100, '"}}'],
        answers: (flood) => {
          const fit = flood.findIndex((r) => !r.ok);
          return (
            fit >= 36 &&
            fit <= 40 &&
            flood.slice(0, fit).every((r) => r.value === false) &&
            flood.slice(fit).every((r) => r.ok === false && r.error === tooMuchUnanswered)
          );
        },
      },
    ];
    const dataDir = dataDirOf(session.home);
    for (const [k, c] of cases.entries()) {
      const file = path.join(dataDir, `after-${k}.json`);
      const data = JSON.stringify({ after: c.name });
      const { flood: replies, write } = await flood(c.count, c.parts, file, data);
      assert.equal(replies.length, c.count, c.name);
      assert.ok(c.answers(replies), `${c.name}: ${JSON.stringify(replies.map((r) => r.error ?? r.value).slice(0, 3))} ...`);
      assert.deepEqual(write, { id: write.id, ok: true, value: null }, c.name);
      assert.equal(readFileSync(file, 'utf8'), data, c.name);
    }
  });

  test('takes the listeners it may hold and refuses the rest until some go', async () => {
    const events = Array.from({ length: 300 }, (_, i) => `flood-${i}`);
    const outcome = await driver.executeAsyncScript(
      function (events, done) {
        const replies = new Map();
        let id = 9000000;
        const ids = events.map(() => ++id);
        window.addEventListener('qv:reply', function onReply(e) {
          const reply = JSON.parse(e.detail);
          if (!ids.includes(reply.id)) return;
          replies.set(reply.id, reply);
          if (replies.size < ids.length) return;
          window.removeEventListener('qv:reply', onReply);
          done(ids.map((i) => replies.get(i)));
        });
        events.forEach((event, k) =>
          window.dispatchEvent(new CustomEvent('qv:invoke', { detail: JSON.stringify({ id: ids[k], cmd: 'plugin:event|listen', args: { event, handler: ids[k] } }) })),
        );
      },
      events,
    );
    const taken = outcome.filter((r) => r.ok);
    const refused = outcome.filter((r) => !r.ok);
    // Beside the few listeners of the page's own view (its progress events).
    assert.ok(taken.length <= 256 && taken.length >= 248, `${taken.length} listeners taken`);
    assert.equal(refused.length, 300 - taken.length);
    for (const r of refused) assert.equal(r.error, tooManyListeners);
    // Those taken are the first ones, in the order they came.
    assert.deepEqual(
      taken.map((r) => r.id),
      outcome.slice(0, taken.length).map((r) => r.id),
    );
    // One gone, one more is taken.
    const unlisten = await driver.executeAsyncScript(
      function (id, event, done) {
        const send = (my, cmd, args) =>
          new Promise((resolve) => {
            window.addEventListener('qv:reply', function onReply(e) {
              const reply = JSON.parse(e.detail);
              if (reply.id !== my) return;
              window.removeEventListener('qv:reply', onReply);
              resolve(reply);
            });
            window.dispatchEvent(new CustomEvent('qv:invoke', { detail: JSON.stringify({ id: my, cmd, args }) }));
          });
        send(9500001, 'plugin:event|unlisten', { event, eventId: id })
          .then(() => send(9500002, 'plugin:event|listen', { event: 'one-more', handler: 9500002 }))
          .then(done);
      },
      taken[0].id,
      events[0],
    );
    assert.deepEqual(unlisten, { id: 9500002, ok: true, value: 9500002 });
  });
});
