// Long answers in the real window: each reaches the page in pieces, and once
// the page has it nothing of it stays with the program. The program's
// settled size after many loads of a long file is the size after a few.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import {
  sessionProcesses,
  settledResidentBytes,
  startWindow,
} from "./window.mjs";

// About an hour-long record's answer.
const LINE = "ECG 0123456789 äöü € 𝄞\n";
const TEXT = LINE.repeat(Math.ceil((8 * 2 ** 20) / Buffer.byteLength(LINE)));
const MiB = 2 ** 20;

describe("long answers in the window", () => {
  let session;
  let driver;

  before(async () => {
    session = await startWindow({
      prepare: ({ dataDir }) => {
        mkdirSync(dataDir, { recursive: true });
        writeFileSync(path.join(dataDir, "long.txt"), TEXT);
      },
    });
    driver = session.driver;
    await driver.manage().setTimeouts({ script: 120000 });
    await driver.wait(
      async () =>
        (await driver.executeScript("return document.readyState")) ===
        "complete",
      15000,
    );
  });

  after(async () => {
    if (session) await session.stop();
  });

  // Reads the file `times` times, one read after the other, through the
  // relay's events; each answer is checked in the page, where it stays.
  const load = (times) =>
    driver.executeAsyncScript(
      function (times, length, head, done) {
        let id = 3000000 + Math.floor(Math.random() * 1000000);
        const once = () =>
          new Promise((resolve) => {
            const my = ++id;
            const onReply = (e) => {
              const text = e.detail;
              const cut = text.indexOf("\n");
              const reply =
                text[0] === "#"
                  ? {
                      ...JSON.parse(text.slice(1, cut)),
                      value: text.slice(cut + 1),
                    }
                  : JSON.parse(text);
              if (reply.id !== my) return;
              window.removeEventListener("qv:reply", onReply);
              resolve(
                reply.ok &&
                  reply.value.length === length &&
                  reply.value.startsWith(head)
                  ? null
                  : `answer ${my}: ${reply.error || "not the file"}`,
              );
            };
            window.addEventListener("qv:reply", onReply);
            const args = {
              path: "long.txt",
              options: { baseDir: "AppLocalData" },
            };
            window.dispatchEvent(
              new CustomEvent("qv:invoke", {
                detail: JSON.stringify({
                  id: my,
                  cmd: "plugin:fs|read_text_file",
                  args,
                }),
              }),
            );
          });
        (async () => {
          for (let i = 0; i < times; i++) {
            const wrong = await once();
            if (wrong) return done(wrong);
          }
          done(null);
        })();
      },
      times,
      TEXT.length,
      TEXT.slice(0, 100),
    );

  test("the program's settled size does not grow with the number of long answers", async (t) => {
    const program = sessionProcesses(session.home).find(
      (p) => p.name === "qv-jvx-analyzer",
    );
    assert.ok(program, "the program runs in the session");
    // The first loads bring the allocator's arenas of the threads that
    // read and answer to their working size.
    assert.equal(await load(20), null);
    const before = await settledResidentBytes(program.pid);
    const loads = 30;
    assert.equal(await load(loads), null);
    const after = await settledResidentBytes(program.pid);
    const sizes = sessionProcesses(session.home)
      .map((p) => `${p.name} ${(p.resident / MiB).toFixed(0)} MiB`)
      .join(", ");
    t.diagnostic(
      `settled: ${(before / MiB).toFixed(1)} MiB after 20 loads, ${(after / MiB).toFixed(1)} MiB after ${loads} more; ${sizes}`,
    );
    // Kept answers would add their size with each load: 240 MiB here.
    const kept = loads * Buffer.byteLength(TEXT);
    assert.ok(
      after - before < kept / 5,
      `settled at ${(before / MiB).toFixed(0)} MiB after 20 loads and ${(after / MiB).toFixed(0)} MiB after ${loads} more (${sizes})`,
    );
  });

  // A call whose text begins with "~" reads its long answer as it comes:
  // the relay hands each piece on under the call's own event, as it came,
  // and ends with "qv:pieces-end"; the pieces hold the whole answer, and no
  // reply comes besides.
  test("a reading call gets its answer piece by piece", async () => {
    const got = await driver.executeAsyncScript(function (done) {
      const id = 4000000 + Math.floor(Math.random() * 1000000);
      const pieces = [];
      let replies = 0;
      const onPiece = (e) => pieces.push(e.detail);
      const onReply = (e) => {
        if (e.detail.includes(`"id":${id},`)) replies += 1;
      };
      const onEnd = (e) => {
        if (e.detail !== String(id)) return;
        window.removeEventListener(`qv:piece:${id}`, onPiece);
        window.removeEventListener("qv:reply", onReply);
        window.removeEventListener("qv:pieces-end", onEnd);
        const text = pieces.join("");
        const cut = text.indexOf("\n");
        done({
          count: pieces.length,
          head: text.slice(0, cut),
          length: text.length - cut - 1,
          start: text.slice(cut + 1, cut + 101),
          replies,
        });
      };
      window.addEventListener(`qv:piece:${id}`, onPiece);
      window.addEventListener("qv:reply", onReply);
      window.addEventListener("qv:pieces-end", onEnd);
      const args = { path: "long.txt", options: { baseDir: "AppLocalData" } };
      window.dispatchEvent(
        new CustomEvent("qv:invoke", {
          detail: `~${JSON.stringify({ id, cmd: "plugin:fs|read_text_file", args })}`,
        }),
      );
      window.__qvReadId = id;
    });
    const id = await driver.executeScript("return window.__qvReadId");
    assert.equal(got.head, `#{"id":${id},"ok":true}`);
    assert.equal(got.length, TEXT.length);
    assert.equal(got.start, TEXT.slice(0, 100));
    assert.equal(got.replies, 0);
    // 256 KiB pieces of more than 8 MiB.
    assert.ok(got.count >= 32, `${got.count} pieces`);
  });
});
