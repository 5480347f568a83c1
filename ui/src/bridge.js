// The page's way to the native side: invoke(name, args) answers a promise
// with the command's JSON result or rejects with its error text; listen and
// unlisten follow the native events; thin wrappers name the plug-in calls
// the page makes. Calls and answers travel as "qv:invoke" / "qv:reply" /
// "qv:event" DOM events to the window's relay, which alone may reach the
// native message handler.

let nextCallId = 1;
const pendingCalls = new Map();
let nextHandlerId = 1;
const handlers = new Map(); // handler id -> { event, callback }
// The page's first answer is marked on its performance timeline, where the
// start-up benchmarks (ui/bench) read it.
let firstAnswerMarked = false;

// A reply text: an envelope {id, ok, value | error}, or, for a long answer
// whose value is a string, "#", the envelope without its value, a line
// break and the value's own characters. The value is then cut out of the
// text (sharing its characters) rather than parsed out of an envelope of
// megabytes as a second copy.
export function readReply(text) {
  if (typeof text !== 'string' || text.charCodeAt(0) !== 35) return JSON.parse(text); // #
  const end = text.indexOf('\n');
  if (end < 0) throw new SyntaxError('a string answer without its line break');
  const reply = JSON.parse(text.slice(1, end));
  if (!reply || typeof reply !== 'object' || reply.ok !== true || 'value' in reply) throw new SyntaxError('not a string answer');
  reply.value = text.slice(end + 1);
  return reply;
}

window.addEventListener('qv:reply', (/** @type {CustomEvent} */ e) => {
  let reply;
  try {
    reply = readReply(e.detail);
  } catch {
    return;
  }
  const call = pendingCalls.get(reply.id);
  if (!call) return;
  pendingCalls.delete(reply.id);
  call.done?.();
  if (!firstAnswerMarked) {
    firstAnswerMarked = true;
    performance.mark('qv:first-answer');
  }
  if (reply.ok) call.resolve(reply.value);
  else call.reject(reply.error);
});

// A long string answer the call asked to read as it arrives (invoke's
// `read`): the relay hands on its pieces as they come, each as the detail
// of a "qv:piece:<id>" event (the first begins with the answer's "#"
// envelope and line break), and ends it with "qv:pieces-end", the id. The
// call then settles with what its reader's end() gives; a fault in a piece
// or an envelope other than a string answer's fails the call.
function readPieces(id, call) {
  const type = `qv:piece:${id}`;
  const onPiece = (/** @type {CustomEvent} */ e) => {
    if (call.fault || typeof e.detail !== 'string') return;
    let piece = e.detail;
    try {
      if (!call.reader) {
        const end = piece.indexOf('\n');
        const reply = end < 0 ? null : readReply(piece.slice(0, end + 1));
        if (!reply || reply.id !== id || reply.value !== '') throw new SyntaxError('not a string answer');
        call.reader = call.read();
        piece = piece.slice(end + 1);
      }
      call.reader.write(piece);
    } catch (err) {
      call.fault = err;
      call.reader = null;
    }
  };
  window.addEventListener(type, onPiece);
  call.done = () => window.removeEventListener(type, onPiece);
}

window.addEventListener('qv:pieces-end', (/** @type {CustomEvent} */ e) => {
  const id = Number(e.detail);
  const call = pendingCalls.get(id);
  if (!call || !call.read) return;
  pendingCalls.delete(id);
  call.done();
  if (call.fault || !call.reader) call.reject(call.fault || new SyntaxError('an answer without its pieces'));
  else call.resolve(call.reader.end());
});

window.addEventListener('qv:event', (/** @type {CustomEvent} */ e) => {
  let delivery;
  try {
    delivery = JSON.parse(e.detail);
  } catch {
    return;
  }
  for (const id of delivery.handlers) {
    const h = handlers.get(id);
    // A handler id of another event cannot be ours: the native side keeps
    // ids per page, and a stale one must not reach a new callback.
    if (h && h.event === delivery.event) h.callback({ event: delivery.event, id, payload: delivery.payload });
  }
});

// With `read`, a long answer whose value is a string is read as it
// arrives, by the reader read() gives ({write(piece), end()}), and the call
// settles with what end() gives; a short answer settles it as any other.
// The call's message then begins with "~", the relay's sign for it.
/**
 * @param {string} cmd
 * @param {any} [args]
 * @param {{ read?: () => { write: (piece: string) => void, end: () => any } }} [options]
 */
export function invoke(cmd, args = {}, options = {}) {
  const { read } = options;
  return new Promise((resolve, reject) => {
    const id = nextCallId++;
    const call = { resolve, reject, read, reader: null, fault: null, done: null };
    pendingCalls.set(id, call);
    if (read) readPieces(id, call);
    const message = JSON.stringify({ id, cmd, args });
    window.dispatchEvent(new CustomEvent('qv:invoke', { detail: read ? `~${message}` : message }));
  });
}

// Resolves, once the native side knows the listener, to the function that
// removes it.
export async function listen(event, callback) {
  const id = nextHandlerId++;
  handlers.set(id, { event, callback });
  try {
    await invoke('plugin:event|listen', { event, handler: id });
  } catch (err) {
    handlers.delete(id);
    throw err;
  }
  return () => unlisten(event, id);
}

export async function unlisten(event, id) {
  handlers.delete(id);
  await invoke('plugin:event|unlisten', { event, eventId: id });
}

export const app = {
  getVersion: () => invoke('plugin:app|version'),
  getName: () => invoke('plugin:app|name'),
};

// The local application data directory is the one base directory the page uses.
export const BaseDirectory = { AppLocalData: 'AppLocalData' };

export const path = {
  appLocalDataDir: () => invoke('plugin:path|resolve_directory', { directory: BaseDirectory.AppLocalData }),
  homeDir: () => invoke('plugin:path|resolve_directory', { directory: 'Home' }),
  join: (...paths) => invoke('plugin:path|join', { paths }),
  dirname: (p) => invoke('plugin:path|dirname', { path: p }),
  extname: (p) => invoke('plugin:path|extname', { path: p }),
  basename: (p, ext) => invoke('plugin:path|basename', ext === undefined ? { path: p } : { path: p, ext }),
  sep: () => '/',
};

const withBase = (p, options) => (options && options.baseDir ? { path: p, options: { baseDir: options.baseDir } } : { path: p });

export const fs = {
  exists: (p, options) => invoke('plugin:fs|exists', withBase(p, options)),
  mkdir: (p, options) => invoke('plugin:fs|mkdir', withBase(p, options)),
  readDir: (p, options) => invoke('plugin:fs|read_dir', withBase(p, options)),
  lstat: (p, options) => invoke('plugin:fs|lstat', withBase(p, options)),
  readTextFile: (p, options) => invoke('plugin:fs|read_text_file', withBase(p, options)),
  writeTextFile: (p, data, options) => invoke('plugin:fs|write_text_file', { ...withBase(p, options), data }),
  writeFile: (p, bytes, options) => invoke('plugin:fs|write_file', { ...withBase(p, options), data: Array.from(bytes) }),
  create: (p, options) => invoke('plugin:fs|create', withBase(p, options)),
  remove: (p, options) =>
    invoke('plugin:fs|remove', {
      ...withBase(p, options),
      options: { ...(options && options.baseDir ? { baseDir: options.baseDir } : {}), recursive: !!(options && options.recursive) },
    }),
};

export const shell = {
  open: (target) => invoke('plugin:shell|open', { path: target }),
};

// The update as check() reports it, with the page's download-and-install:
// progress arrives as events under a name of this call's own.
export const updater = {
  async check() {
    const update = await invoke('plugin:updater|check');
    if (!update) return null;
    return {
      ...update,
      async downloadAndInstall(onProgress) {
        const eventName = `updater-progress-${nextHandlerId}`;
        const stop = onProgress ? await listen(eventName, (e) => onProgress(e.payload)) : null;
        try {
          await invoke('plugin:updater|download_and_install', { onEvent: eventName });
        } finally {
          if (stop) await stop();
        }
      },
    };
  },
};
