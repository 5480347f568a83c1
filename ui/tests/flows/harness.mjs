// The page-flow harness: the built page (ui/dist) in Debian's Chromium,
// served with the window's content security policy and document fallback,
// its bridge connected to the real application started with --headless in a
// temporary home. Every call of the page is logged; a test can hold a call,
// fail it, answer it itself, and emit events to the page. Problems the page
// causes (a policy violation, an uncaught error, a console error, a failed
// request, a call whose arguments the application refuses to bind) are
// collected, and close() fails when any is left unclaimed.
//
//   const h = await startPage({ prepare: ({ dataDir }) => writeFileSync(...) });
//   const held = h.hold('plugin:fs|read_dir', { where: (args) => args.path === '/a' });
//   await h.page.click(...);            // the page's read_dir of /a is held
//   await held.arrived;                 // the call, once the page made it
//   await held.release();               // now the application answers it
//   await h.close();
//
// The harness h:
//   page, home, dataHome, dataDir   the Playwright page; the application's
//                                   HOME, XDG_DATA_HOME and data folder
//   calls                           every call of the page, in order: {seq,
//                                   id, cmd, args, state ('pending' | 'held'
//                                   | 'answered'), ok, value, error,
//                                   answeredBy ('app' | 'test')}
//   callsTo(cmd, where?)            the calls of one command
//   waitForCall(cmd, {where, answered, timeout})   the first such call
//   waitFor(condition, timeout, what)              any condition on h
//   hold(cmd, {where})              holds the next such call: {arrived,
//                                   release(), release({value}),
//                                   release({error})}
//   fail(cmd, text, {where, times}) fails such calls with `text`
//   answer(cmd, value | fn, {where, times})   answers them; fn(args, {call,
//                                   forward}) may ask the application first
//   emit(event, payload)            delivers an event to the page's listeners
//   events                          every event delivered, from the app or
//                                   the test
//   invoke(cmd, args)               a call of the test's own, straight to the
//                                   application (not among `calls`)
//   problems, takeProblems(pred?)   what went wrong in the page; take the
//                                   ones a test expects
//   goto(path)                      loads the page again
//   close()                         ends everything, fails on problems left
// Rules added later win over earlier ones. QV_FLOW_LOG=1 prints each call.
import { execFileSync, spawn } from 'node:child_process';
import { once } from 'node:events';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { loopbackUpdates } from '../../../tests/loopback-updates.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
export const root = path.resolve(here, '../../..');
export const defaultApp = () => process.env.QV_APP || path.join(root, 'build/release/bin/qv-jvx-analyzer');
export const defaultDist = () => process.env.QV_PAGE_DIST || path.join(root, 'ui/dist');
export const chromiumPath = process.env.QV_CHROMIUM || '/usr/bin/chromium';

// Commands run by another process of the program (the command driver
// jvx-invoke beside the application), as another program on the same files
// would run them: answers each command's value, in order; an error answer
// fails the test.
export function invokeElsewhere(calls) {
  const tool = path.join(path.dirname(defaultApp()), 'jvx-invoke');
  const input = calls.map((c) => JSON.stringify(c)).join('\n') + '\n';
  const out = execFileSync(tool, [], { input, encoding: 'utf8', stdio: ['pipe', 'pipe', 'ignore'] });
  const answers = out
    .split('\n')
    .filter(Boolean)
    .map((line) => JSON.parse(line))
    .filter((m) => !('event' in m));
  for (const a of answers) {
    if (!('ok' in a)) throw new Error(`the command driver: ${a.err}`);
  }
  return answers.map((a) => a.ok);
}

// The machine's network is closed: nothing in the browser may try to reach it.
const chromiumArgs = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'];

const appIdentifier = 'QV-JVX-Analyzer';
const verbose = !!process.env.QV_FLOW_LOG;

// The window's content security policy, as the configuration gives it.
export function contentSecurityPolicy() {
  const config = JSON.parse(readFileSync(path.join(root, 'app.conf.json'), 'utf8'));
  return config.page.contentSecurityPolicy || '';
}

// ---- The page's files, answered as the window answers them ----

const mediaTypes = {
  css: 'text/css',
  gif: 'image/gif',
  htm: 'text/html',
  html: 'text/html',
  ico: 'image/vnd.microsoft.icon',
  jpeg: 'image/jpeg',
  jpg: 'image/jpeg',
  js: 'text/javascript',
  json: 'application/json',
  map: 'application/json',
  mjs: 'text/javascript',
  pdf: 'application/pdf',
  png: 'image/png',
  svg: 'image/svg+xml',
  ttf: 'font/ttf',
  txt: 'text/plain',
  wasm: 'application/wasm',
  webp: 'image/webp',
  woff: 'font/woff',
  woff2: 'font/woff2',
};

function sniff(bytes) {
  const starts = (magic) => bytes.subarray(0, magic.length).equals(Buffer.from(magic, 'latin1'));
  if (starts('\x89PNG\r\n\x1a\n')) return 'image/png';
  if (starts('\xff\xd8\xff')) return 'image/jpeg';
  if (starts('GIF87a') || starts('GIF89a')) return 'image/gif';
  if (starts('%PDF-')) return 'application/pdf';
  if (starts('\0asm')) return 'application/wasm';
  const head = bytes.subarray(0, 64).toString('latin1').trimStart().slice(0, 15).toLowerCase();
  if (head.startsWith('<!doctype html') || head.startsWith('<html')) return 'text/html';
  if (head.startsWith('<svg') || head.startsWith('<?xml')) return 'image/svg+xml';
  return 'application/octet-stream';
}

export function mediaType(file, bytes) {
  const name = file.slice(file.lastIndexOf('/') + 1);
  const dot = name.lastIndexOf('.');
  if (dot >= 0) {
    const type = mediaTypes[name.slice(dot + 1).toLowerCase()];
    if (type) return type;
  }
  return sniff(bytes);
}

// "%XX" decoded byte by byte; a "%" without two hex digits stays.
function percentDecode(text) {
  const bytes = [];
  const raw = Buffer.from(text, 'utf8');
  for (let i = 0; i < raw.length; i++) {
    if (raw[i] === 0x25 && i + 2 < raw.length) {
      const hex = raw.subarray(i + 1, i + 3).toString('latin1');
      if (/^[0-9a-fA-F]{2}$/.test(hex)) {
        bytes.push(parseInt(hex, 16));
        i += 2;
        continue;
      }
    }
    bytes.push(raw[i]);
  }
  return Buffer.from(bytes).toString('latin1');
}

// Every file below `dist`, keyed "/<relative path>" as the asset table keys it
// (names as bytes, in latin1, so the lookup compares bytes).
function assetTable(dist) {
  const table = new Map();
  const walk = (dir, prefix) => {
    for (const entry of readdirSync(dir, { withFileTypes: true, encoding: 'buffer' })) {
      const name = entry.name.toString('latin1');
      const full = path.join(dir, entry.name.toString());
      if (entry.isDirectory()) walk(full, `${prefix}/${name}`);
      else if (entry.isFile()) table.set(`${prefix}/${name}`, full);
    }
  };
  walk(dist, '');
  return table;
}

// The window's lookup: a trailing "/" removed, percent-decoded, an empty path
// read as "index.html", then the path, the path with ".html", with
// "/index.html", and finally "index.html".
export function lookupAsset(table, requestPath) {
  let p = requestPath.endsWith('/') ? requestPath.slice(0, -1) : requestPath;
  p = percentDecode(p);
  if (p === '') p = 'index.html';
  else if (p.startsWith('/')) p = p.slice(1);
  for (const candidate of [p, `${p}.html`, `${p}/index.html`, 'index.html']) {
    const hit = table.get(`/${candidate}`);
    if (hit) return { key: `/${candidate}`, file: hit };
  }
  return null;
}

async function servePage(dist, policy) {
  if (!existsSync(path.join(dist, 'index.html'))) {
    throw new Error(`No built page in ${dist} (run scripts/build-page.sh)`);
  }
  const table = assetTable(dist);
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://localhost');
    const hit = lookupAsset(table, url.pathname);
    if (!hit) {
      res.writeHead(500, { 'Content-Type': 'text/plain' });
      res.end("the page's files are missing");
      return;
    }
    const body = readFileSync(hit.file);
    const headers = { 'Content-Type': mediaType(hit.key, body) };
    if (policy) headers['Content-Security-Policy'] = policy;
    res.writeHead(200, headers);
    res.end(body);
  });
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  return { server, origin: `http://127.0.0.1:${server.address().port}` };
}

// ---- The relay in the page ----

// The page's side of the relay, as the window's relay script does it:
// "qv:invoke" texts go to the harness, answers come back as "qv:reply", event
// deliveries arrive through __qvDeliver as "qv:event". Policy violations and
// links that open a new window are reported too. A call that would read
// its long answer as it arrives (its text begins with "~") gets it whole
// here, as a short answer.
function relayScript() {
  const invoke = globalThis.__qvHarnessInvoke;
  const report = globalThis.__qvHarnessReport;
  const reply = (text) => window.dispatchEvent(new CustomEvent('qv:reply', { detail: text }));
  window.addEventListener('qv:invoke', (e) => {
    if (typeof e.detail !== 'string') return;
    const text = e.detail.charCodeAt(0) === 126 ? e.detail.slice(1) : e.detail;
    invoke(text).then(reply, (err) => {
      let id = null;
      try {
        id = JSON.parse(text).id;
      } catch {
        // not a call the page made: answered without an id
      }
      reply(JSON.stringify({ id, ok: false, error: String((err && err.message) || err) }));
    });
  });
  globalThis.__qvDeliver = (text) => window.dispatchEvent(new CustomEvent('qv:event', { detail: text }));
  document.addEventListener(
    'securitypolicyviolation',
    (e) => {
      const what = e.blockedURI || '(inline)';
      report('csp', `${e.violatedDirective} blocked ${what} at ${e.sourceFile}:${e.lineNumber}`);
    },
    true,
  );
  document.addEventListener(
    'click',
    (e) => {
      const link = e.target instanceof Element ? e.target.closest('a') : null;
      if (!link || link.target !== '_blank') return;
      const href = link.href;
      if (!href || !/^(https?|mailto|tel):/i.test(href)) return;
      e.preventDefault();
      invoke(JSON.stringify({ id: 0, cmd: 'plugin:shell|open', args: { path: href } })).catch(() => {});
    },
    true,
  );
}

// ---- The application ----

class App {
  constructor(appPath, env) {
    if (!existsSync(appPath)) throw new Error(`No application at ${appPath} (build the release tree or set QV_APP)`);
    this.process = spawn(appPath, ['--headless'], { env, stdio: ['pipe', 'pipe', 'pipe'], detached: true });
    this.pid = this.process.pid;
    this.nextId = 1;
    this.pending = new Map(); // our id -> resolve(envelope text)
    this.output = []; // lines that are neither answers nor deliveries
    this.stderr = '';
    this.onDelivery = () => {};
    this.exited = new Promise((resolve) => this.process.on('exit', (code, signal) => resolve({ code, signal })));
    this.process.on('error', (err) => (this.stderr += `${err.message}\n`));
    this.process.stdin.on('error', () => {}); // a dead app shows in its exit
    this.process.stderr.on('data', (d) => (this.stderr += d));
    readline.createInterface({ input: this.process.stdout }).on('line', (line) => this.line(line));
    this.exited.then(({ code, signal }) => {
      for (const resolve of this.pending.values()) {
        resolve(JSON.stringify({ id: 0, ok: false, error: `the application ended (${signal || code})` }));
      }
      this.pending.clear();
    });
  }

  line(line) {
    let message;
    try {
      message = JSON.parse(line);
    } catch {
      this.output.push(line);
      return;
    }
    const object = message !== null && typeof message === 'object';
    if (object && Number.isInteger(message.id) && this.pending.has(message.id)) {
      const resolve = this.pending.get(message.id);
      this.pending.delete(message.id);
      resolve(line);
    } else if (object && typeof message.event === 'string' && Array.isArray(message.handlers)) {
      this.onDelivery(line, message);
    } else {
      this.output.push(line);
    }
  }

  // Sends one call; resolves with the application's envelope text.
  send(cmd, args) {
    const id = this.nextId++;
    return new Promise((resolve) => {
      if (this.process.exitCode !== null || this.process.signalCode !== null) {
        resolve(JSON.stringify({ id, ok: false, error: 'the application is not running' }));
        return;
      }
      this.pending.set(id, resolve);
      this.process.stdin.write(`${JSON.stringify({ id, cmd, args })}\n`);
    });
  }

  // End of input ends the application once it has answered what runs; a
  // straggler (and whatever it started) is killed with its process group.
  async stop(graceMs = 3000) {
    if (this.process.exitCode === null && this.process.signalCode === null) {
      this.process.stdin.end();
      const timer = new Promise((resolve) => setTimeout(resolve, graceMs, 'late'));
      if ((await Promise.race([this.exited, timer])) === 'late') {
        try {
          process.kill(-this.pid, 'SIGKILL');
        } catch {
          // the process has ended already
        }
        await this.exited;
      }
    }
    // Children of the application (a filter program) go with it.
    try {
      process.kill(-this.pid, 'SIGKILL');
    } catch {
      // the process has ended already
    }
    return this.exited;
  }
}

// The envelope of one answer with the page's own call id put in.
function withId(envelope, id) {
  const m = /^\{"id":(-?\d+|null),/.exec(envelope);
  if (m) return `{"id":${id},${envelope.slice(m[0].length)}`;
  const parsed = JSON.parse(envelope);
  return JSON.stringify({ ...parsed, id });
}

function envelopeOf(outcome) {
  if (outcome.ok) return JSON.stringify({ id: 0, ok: true, value: outcome.value === undefined ? null : outcome.value });
  return JSON.stringify({ id: 0, ok: false, error: String(outcome.error) });
}

// Processes whose command line names `marker` (our own browser's folder).
export function processesNaming(marker) {
  const pids = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readFileSync(`/proc/${entry}/cmdline`, 'latin1').includes(marker)) pids.push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  return pids;
}

const live = new Set();
process.on('exit', () => {
  for (const h of live) h.killNow();
});

// ---- The harness ----

class Harness {
  constructor(options) {
    this.options = options;
    this.calls = [];
    this.events = [];
    this.problems = [];
    this.rules = [];
    this.listeners = new Map(); // "event\n handler" -> { event, handler }
    this.seq = 0;
    this.waiters = new Set();
  }

  async start() {
    const o = this.options;
    this.tempRoot = mkdtempSync(path.join(os.tmpdir(), 'qv-flow-'));
    this.home = o.home || path.join(this.tempRoot, 'home');
    mkdirSync(this.home, { recursive: true });
    this.dataHome = path.join(this.home, '.local/share');
    this.dataDir = path.join(this.dataHome, appIdentifier);
    if (o.prepare) {
      mkdirSync(this.dataDir, { recursive: true });
      await o.prepare({ home: this.home, dataHome: this.dataHome, dataDir: this.dataDir });
    }
    // The update check goes to loopback, whatever the environment names,
    // unless the test gives an endpoint of its own.
    const appEnv = { ...process.env, ...loopbackUpdates, HOME: this.home, XDG_DATA_HOME: this.dataHome, ...(o.env || {}) };
    this.app = new App(o.app || defaultApp(), appEnv);
    this.app.onDelivery = (text, message) => this.deliver(text, message);

    const { server, origin } = await servePage(o.dist || defaultDist(), o.policy ?? contentSecurityPolicy());
    this.server = server;
    this.origin = origin;

    this.browserDir = path.join(this.tempRoot, 'chromium');
    mkdirSync(path.join(this.browserDir, 'home'), { recursive: true });
    // No launch timeout of its own: on a loaded machine Chromium can take
    // longer than the library's 30 s to start, and the test runner's own
    // time limit still bounds a launch that never ends.
    this.context = await chromium.launchPersistentContext(path.join(this.browserDir, 'profile'), {
      executablePath: chromiumPath,
      headless: true,
      chromiumSandbox: false,
      args: chromiumArgs,
      env: {
        ...process.env,
        HOME: path.join(this.browserDir, 'home'),
        XDG_CONFIG_HOME: path.join(this.browserDir, 'home/.config'),
        XDG_CACHE_HOME: path.join(this.browserDir, 'home/.cache'),
      },
      viewport: o.viewport || { width: 1920, height: 1080 },
      timeout: 30000,
    });
    await this.context.exposeBinding('__qvHarnessInvoke', (_source, text) => this.pageCall(text));
    await this.context.exposeBinding('__qvHarnessReport', (_source, kind, text) => this.problem(kind, text));
    await this.context.addInitScript(relayScript);
    this.page = this.context.pages()[0] || (await this.context.newPage());
    this.page.on('pageerror', (err) => this.problem('pageerror', err.stack || String(err)));
    this.page.on('console', (msg) => {
      if (msg.type() !== 'error') return;
      this.problem(/Content Security Policy/.test(msg.text()) ? 'csp' : 'console', msg.text());
    });
    this.page.on('requestfailed', (req) => this.problem('requestfailed', `${req.url()}: ${req.failure()?.errorText}`));
    this.page.on('framenavigated', (frame) => {
      if (frame === this.page.mainFrame()) this.newDocument();
    });
    if (o.intercept) await o.intercept(this);
    if (o.load !== false) await this.goto();
    return this;
  }

  // Loads the page (by default the window's own address).
  async goto(pagePath = '/index.html') {
    await this.page.goto(this.origin + pagePath, { waitUntil: 'load' });
  }

  problem(kind, text) {
    this.problems.push({ kind, text });
    if (verbose) console.error(`[page ${kind}] ${text}`);
    this.notify();
  }

  // Takes the problems (all, or those `pred` picks) off the list, so that a
  // test that expects them claims them; close() fails on the rest.
  takeProblems(pred = () => true) {
    const taken = this.problems.filter(pred);
    this.problems = this.problems.filter((p) => !taken.includes(p));
    return taken;
  }

  // The window drops a document's listeners when a new one is committed;
  // the headless application has no document, so they are removed here.
  newDocument() {
    for (const { event, handler } of this.listeners.values()) {
      this.app.send('plugin:event|unlisten', { event, eventId: handler });
    }
    this.listeners.clear();
  }

  // ---- calls ----

  pageCall(text) {
    let message;
    try {
      message = JSON.parse(text);
    } catch {
      message = null;
    }
    if (!message || typeof message !== 'object' || !Number.isInteger(message.id) || typeof message.cmd !== 'string') {
      this.problem('harness', `the page sent a call that is not {id, cmd, args}: ${text}`);
      return Promise.resolve(JSON.stringify({ id: message?.id ?? null, ok: false, error: 'Invalid call' }));
    }
    const args = message.args && typeof message.args === 'object' ? message.args : {};
    const call = {
      seq: ++this.seq,
      id: message.id,
      cmd: message.cmd,
      args,
      state: 'pending',
      answeredBy: null, // 'app' or 'test'
      ok: undefined,
      value: undefined,
      error: undefined,
      at: Date.now(),
    };
    this.calls.push(call);
    this.notify();
    const rule = this.matchRule(call);
    let outcome;
    if (!rule) {
      outcome = this.forward(call);
    } else if (rule.kind === 'hold') {
      call.state = 'held';
      outcome = new Promise((resolve) => rule.arrive(call, resolve));
    } else if (rule.kind === 'fail') {
      outcome = Promise.resolve({ envelope: envelopeOf({ ok: false, error: rule.text }), by: 'test' });
    } else {
      outcome = this.answerBy(rule, call);
    }
    return outcome.then(({ envelope, by }) => this.settle(call, envelope, by));
  }

  async forward(call) {
    return { envelope: await this.app.send(call.cmd, call.args), by: 'app' };
  }

  async answerBy(rule, call) {
    try {
      const value = typeof rule.value === 'function' ? await rule.value(call.args, { call, forward: () => this.forwardOutcome(call, { fromPage: true }) }) : rule.value;
      return { envelope: envelopeOf({ ok: true, value }), by: 'test' };
    } catch (err) {
      const error = err instanceof Error ? err.message : String(err);
      return { envelope: envelopeOf({ ok: false, error }), by: 'test' };
    }
  }

  // The application's real outcome of a call, {ok, value | error}.
  async forwardOutcome(call, { fromPage = false } = {}) {
    const envelope = JSON.parse(await this.app.send(call.cmd, call.args));
    if (fromPage) this.checkBinding(call, envelope);
    return envelope.ok ? { ok: true, value: envelope.value } : { ok: false, error: envelope.error };
  }

  // A page call whose arguments the application refused to bind: the page
  // sent a key under another name than the command reads, left one out or
  // gave a value of another kind. The page never means to, so every such
  // refusal is a problem, whichever flow the call came from.
  checkBinding(call, parsed) {
    if (parsed.ok || typeof parsed.error !== 'string' || !parsed.error.startsWith('invalid args `')) return;
    this.problem('binding', `${call.cmd} ${JSON.stringify(call.args)}: ${parsed.error}`);
  }

  settle(call, envelope, by) {
    const parsed = JSON.parse(envelope);
    if (by === 'app') this.checkBinding(call, parsed);
    call.state = 'answered';
    call.answeredBy = by;
    call.ok = parsed.ok;
    if (parsed.ok) call.value = parsed.value;
    else call.error = parsed.error;
    if (parsed.ok && call.cmd === 'plugin:event|listen' && Number.isInteger(call.args.handler)) {
      const { event, handler } = call.args;
      this.listeners.set(`${event}\n${handler}`, { event, handler });
    }
    if (parsed.ok && call.cmd === 'plugin:event|unlisten') {
      this.listeners.delete(`${call.args.event}\n${call.args.eventId}`);
    }
    if (verbose) {
      const answer = call.ok ? JSON.stringify(call.value) : `error ${JSON.stringify(call.error)}`;
      console.error(`[call ${call.seq}] ${call.cmd} ${JSON.stringify(call.args)} -> ${answer} (${by})`);
    }
    this.notify();
    return withId(envelope, call.id);
  }

  matchRule(call) {
    for (let i = this.rules.length - 1; i >= 0; i--) {
      const rule = this.rules[i];
      if (rule.cmd !== call.cmd || (rule.where && !rule.where(call.args, call))) continue;
      if (--rule.times <= 0) this.rules.splice(i, 1);
      return rule;
    }
    return null;
  }

  addRule(rule) {
    this.rules.push(rule);
    return { remove: () => (this.rules = this.rules.filter((r) => r !== rule)) };
  }

  // Holds the next call of `cmd` (that `where` accepts) until the test lets
  // it go. `arrived` resolves with the call once it is held; release() sends
  // it to the application then and passes its real answer on, release({value})
  // answers it with `value`, release({error}) fails it with that text.
  // release() resolves with the call once the page has its answer.
  hold(cmd, { where } = {}) {
    let markArrived;
    const arrived = new Promise((resolve) => (markArrived = resolve));
    let answerHeld;
    let heldCall;
    this.addRule({
      kind: 'hold',
      cmd,
      where,
      times: 1,
      arrive: (call, resolve) => {
        heldCall = call;
        answerHeld = resolve;
        markArrived(call);
      },
    });
    return {
      arrived,
      release: async (outcome) => {
        await this.waitFor(() => !!heldCall, 10000, `a call of ${cmd} to hold`);
        const call = heldCall;
        if (call.state !== 'held') throw new Error(`${cmd} was released already`);
        call.state = 'pending';
        if (outcome && 'error' in outcome) {
          answerHeld({ envelope: envelopeOf({ ok: false, error: outcome.error }), by: 'test' });
        } else if (outcome && 'value' in outcome) {
          answerHeld({ envelope: envelopeOf({ ok: true, value: outcome.value }), by: 'test' });
        } else {
          answerHeld(await this.forward(heldCall));
        }
        await this.waitFor(() => call.state === 'answered');
        return call;
      },
    };
  }

  // Fails the calls of `cmd` (that `where` accepts; `times` of them, by
  // default every one) with `text`, without the application seeing them.
  fail(cmd, text, { where, times = Infinity } = {}) {
    return this.addRule({ kind: 'fail', cmd, where, times, text });
  }

  // Answers the calls of `cmd` with `value`, or with what value(args, {call,
  // forward}) returns (forward() gives the application's real outcome); a
  // throw fails the call with the thrown message.
  answer(cmd, value, { where, times = Infinity } = {}) {
    return this.addRule({ kind: 'answer', cmd, where, times, value });
  }

  // A call straight to the application, not through the page (set-up or
  // inspection); resolves with {ok, value | error}.
  invoke(cmd, args = {}) {
    return this.forwardOutcome({ cmd, args });
  }

  // The calls of `cmd` so far, optionally those `where` accepts.
  callsTo(cmd, where = () => true) {
    return this.calls.filter((c) => c.cmd === cmd && where(c.args, c));
  }

  // Resolves with the first call of `cmd` (that `where` accepts) once it has
  // been made, or with `answered` once it has its answer.
  async waitForCall(cmd, { where, answered = false, timeout = 10000 } = {}) {
    const pick = () => this.calls.find((c) => c.cmd === cmd && (!where || where(c.args, c)) && (!answered || c.state === 'answered'));
    await this.waitFor(() => !!pick(), timeout, `no ${answered ? 'answered ' : ''}call of ${cmd}`);
    return pick();
  }

  waitFor(condition, timeout = 10000, what = 'the condition') {
    if (condition()) return Promise.resolve();
    return new Promise((resolve, reject) => {
      const waiter = {
        check: () => {
          if (!condition()) return;
          clearTimeout(timer);
          this.waiters.delete(waiter);
          resolve();
        },
      };
      const timer = setTimeout(() => {
        this.waiters.delete(waiter);
        reject(new Error(`Timed out after ${timeout} ms waiting for ${what}\n${this.formatCalls()}`));
      }, timeout);
      this.waiters.add(waiter);
    });
  }

  notify() {
    for (const w of [...this.waiters]) w.check();
  }

  formatCalls() {
    return this.calls
      .map((c) => {
        let answer = c.state;
        if (c.state === 'answered') {
          answer = c.ok ? `-> ${JSON.stringify(c.value)}` : `-> error ${JSON.stringify(c.error)}`;
        }
        return `  ${c.seq}. ${c.cmd} ${JSON.stringify(c.args)} ${answer}${c.answeredBy === 'test' ? ' (test)' : ''}`;
      })
      .join('\n');
  }

  // ---- events ----

  deliver(text, message) {
    this.events.push({ event: message.event, payload: message.payload, handlers: message.handlers, from: 'app' });
    this.page?.evaluate((t) => globalThis.__qvDeliver?.(t), text).catch(() => {});
  }

  // Delivers `event` with `payload` to the page's listeners of it, as the
  // native side does; resolves with the number of listeners reached.
  async emit(event, payload = null) {
    const handlers = [...this.listeners.values()].filter((l) => l.event === event).map((l) => l.handler);
    if (handlers.length === 0) return 0;
    this.events.push({ event, payload, handlers, from: 'test' });
    await this.page.evaluate((t) => globalThis.__qvDeliver(t), JSON.stringify({ event, payload, handlers }));
    return handlers.length;
  }

  // ---- the end ----

  killNow() {
    try {
      if (this.app) process.kill(-this.app.pid, 'SIGKILL');
    } catch {
      // the process has ended already
    }
    if (this.browserDir) {
      for (const pid of processesNaming(this.browserDir)) {
        try {
          process.kill(pid, 'SIGKILL');
        } catch {
          // the process has ended already
        }
      }
    }
  }

  // Closes the browser, stops the application and the server and removes
  // the temporary folders; then fails if problems are left unclaimed.
  async close() {
    live.delete(this);
    try {
      if (this.context) await this.context.close().catch(() => {});
      if (this.browserDir) {
        // Whatever of our browser outlived its closing.
        for (const pid of processesNaming(this.browserDir)) {
          try {
            process.kill(pid, 'SIGKILL');
          } catch {
            // the process has ended already
          }
        }
      }
      if (this.app) this.appExit = await this.app.stop();
      if (this.server) {
        this.server.closeAllConnections();
        await new Promise((resolve) => this.server.close(resolve));
      }
    } finally {
      if (this.tempRoot) rmSync(this.tempRoot, { recursive: true, force: true });
    }
    if (this.problems.length > 0) {
      const list = this.problems.map((p) => `  [${p.kind}] ${p.text}`).join('\n');
      throw new Error(`The page caused ${this.problems.length} problem(s):\n${list}`);
    }
  }
}

// Starts the application, the page's server and the browser, and loads the
// page. Options:
//   app, dist      the program and the built page (QV_APP / QV_PAGE_DIST, or
//                  build/release/bin/qv-jvx-analyzer and ui/dist)
//   home           a home folder of the test's own (kept); default a fresh one
//   env            more environment for the application
//   prepare        async ({home, dataHome, dataDir}) => ..., run before the
//                  application starts: put the data files in place
//   intercept      async (h) => ..., run before the page loads: hold, fail or
//                  answer the start-up's calls
//   load           false: do not load the page yet (call h.goto())
//   viewport       default the window's 1920 x 1080
//   policy         the content security policy (default the configuration's)
// Resolves once the page has drawn two frames after this call. The chart
// library handles a canvas event in the animation frame after it, so a
// check for a chart at rest made straight after an input could find it at
// rest before the input was handled; after two frames it has been.
export function afterTwoFrames(page) {
  return page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
}

// Where a chart's plot area and x labels stand, and a digest of the pixels
// of its axis strips (left of and below the plot area, clear of the widest
// marked circle that may reach into them).
export async function chartStrips(page, name) {
  return page.evaluate((n) => {
    const i = window.qvChartInfo(n);
    const label = { 'ecg-main': 'Main chart', 'ecg-side': 'Side chart', act: 'ACT chart' }[n];
    const canvas = document.querySelector(`canvas[aria-label="${label}"]`);
    const box = canvas.getBoundingClientRect();
    const scale = canvas.width / box.width;
    const digest = (x, y, w, h) =>
      window.qvChartPixelSum(n, {
        x: Math.round(x * scale),
        y: Math.round(y * scale),
        width: Math.max(1, Math.round(w * scale)),
        height: Math.max(1, Math.round(h * scale)),
      });
    const area = { left: i.area.left - box.left, right: i.area.right - box.left, top: i.area.top - box.top, bottom: i.area.bottom - box.top };
    const margin = 8;
    return {
      area: i.area,
      ticks: i.xTicks.map((t) => [t.label, Math.round(t.x * 10) / 10]),
      yStrip: digest(0, area.top, area.left - margin, area.bottom - area.top),
      xStrip: digest(area.left, area.bottom + margin, area.right - area.left, box.height - area.bottom - margin),
    };
  }, name);
}

// How far a colour (`rgb`, three numbers) reaches straight up and down from
// the page point `at` on the canvas labelled `label`, in device pixels,
// within 10 CSS pixels; with the radius of a 5 px ring beside it.
export function colourReach(page, label, at, rgb) {
  return page.evaluate(
    ([l, px, py, [r, g, b]]) => {
      const canvas = document.querySelector(`canvas[aria-label="${l}"]`);
      const box = canvas.getBoundingClientRect();
      const scale = canvas.width / box.width;
      const cx = Math.round((px - box.left) * scale);
      const cy = Math.round((py - box.top) * scale);
      const span = Math.ceil(10 * scale);
      const side = 2 * span + 1;
      const d = canvas.getContext('2d').getImageData(cx - span, cy - span, side, side).data;
      let up = 0;
      let down = 0;
      for (let row = 0; row < side; row++) {
        for (let col = 0; col < side; col++) {
          const k = 4 * (row * side + col);
          if (Math.abs(d[k] - r) > 8 || Math.abs(d[k + 1] - g) > 8 || Math.abs(d[k + 2] - b) > 8 || d[k + 3] < 200) continue;
          up = Math.max(up, span - row);
          down = Math.max(down, row - span);
        }
      }
      return { up, down, radius: 5 * scale };
    },
    [label, at.x, at.y, rgb],
  );
}

export async function startPage(options = {}) {
  const h = new Harness(options);
  live.add(h);
  try {
    await h.start();
  } catch (err) {
    await h.close().catch(() => {});
    throw err;
  }
  return h;
}

// ---- waits on the page's state ----

// Polls an async condition on the page until it answers true (h.waitFor
// looks at the calls only); fails naming `what` after `timeout` ms.
export async function until(check, what, timeout = 10000) {
  const deadline = Date.now() + timeout;
  while (Date.now() < deadline) {
    if ((await check()) === true) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`timed out waiting for ${what}`);
}

// A condition for until(): the locator's text, trimmed, is `text`.
export const shows = (locator, text) => async () => ((await locator.textContent()) ?? '').trim() === text;

// Resolves once no request of the page is busy (its progress bar gone).
export const idle = (h, timeout = 20000) => h.page.waitForFunction(() => !document.querySelector('[role="progressbar"]'), null, { timeout });

// The `type` folder ("working", "source") chosen in the folder browser,
// which opens in the source folder: `name` is a folder in it.
export const chooseWorkingFolder = (h, name) => chooseFolder(h, 'working', name);
export async function chooseFolder(h, type, name) {
  await h.page.getByRole('button', { name: `${type} folder`, exact: true }).click();
  const dialog = h.page.getByRole('dialog', { name: `Select ${type} folder` });
  await dialog.locator(`xpath=.//button[.//span[normalize-space()="${name}"]]`).click();
  await dialog.getByRole('button', { name: 'Select' }).click();
  await dialog.waitFor({ state: 'detached' });
}
