// The web view reaches no network address: script in the page tries every way
// out it has (requests, elements that load, connection hints, a STUN server)
// against listeners of this test on loopback, one port per way, and none of
// them may see a connection or a datagram. (A DNS prefetch names loopback
// too, so it shows here only if it opens a connection; a name lookup itself
// goes to the system's resolver, which the test cannot watch.) The window's
// own update check goes to the tests' endpoint on loopback.
import assert from 'node:assert/strict';
import dgram from 'node:dgram';
import net from 'node:net';
import { describe, test } from 'node:test';
import { startupDone } from './steps.mjs';
import { loopbackUpdateEndpoint } from '../loopback-updates.mjs';
import { call, startWindow } from './window.mjs';

// Every way the page has to open a connection of its own, each given a TCP
// port of its own so that a failure names the way.
const tcpWays = [
  'fetch',
  'XMLHttpRequest',
  'WebSocket',
  'EventSource',
  'beacon',
  'image',
  'script',
  'style sheet',
  'CSS url()',
  'frame',
  'video',
  'a ping',
  'form post',
  'worker',
  'import()',
  'navigation',
  'prefetch',
  'preload',
  'DNS prefetch',
  'preconnect',
  'preconnect crossorigin',
];
// The STUN server of a peer connection is asked over UDP.
const udpWay = 'STUN server';

// A listener that counts what reaches it: accepted connections (TCP) or
// datagrams (UDP). `seen` resolves the next time the count grows.
function tcpListener(way) {
  const server = net.createServer();
  const listener = { way, count: 0, server, waiters: [] };
  server.on('connection', (socket) => {
    listener.count += 1;
    socket.destroy();
    for (const wake of listener.waiters.splice(0)) wake();
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      listener.port = server.address().port;
      listener.close = () => new Promise((done) => server.close(done));
      resolve(listener);
    });
  });
}

function udpListener(way) {
  const socket = dgram.createSocket('udp4');
  const listener = { way, count: 0, waiters: [] };
  socket.on('message', () => {
    listener.count += 1;
    for (const wake of listener.waiters.splice(0)) wake();
  });
  return new Promise((resolve, reject) => {
    socket.once('error', reject);
    socket.bind(0, '127.0.0.1', () => {
      listener.port = socket.address().port;
      listener.close = () => new Promise((done) => socket.close(done));
      listener.socket = socket;
      resolve(listener);
    });
  });
}

// Resolves once `listener` has counted more than `count`.
function countAbove(listener, count) {
  if (listener.count > count) return Promise.resolve();
  return new Promise((resolve) => {
    const check = () => (listener.count > count ? resolve() : listener.waiters.push(check));
    listener.waiters.push(check);
  });
}

// Runs in the page: starts every way at once against its port and waits for
// each that reports an outcome (an error or load event, a settled promise),
// at most `settleMs` each. Answers with the ways issued and what those
// that report an outcome reported, so that the test knows every attempt was
// made.
function tryEveryWay(ports, udpPort, settleMs, done) {
  const issued = [];
  const outcomes = {};
  const pending = [];
  const url = (way) => `http://127.0.0.1:${ports[way]}/${encodeURIComponent(way)}`;
  const bound = () => new Promise((resolve) => setTimeout(() => resolve('nothing within the bound'), settleMs));
  // Waits for the first of the events `names` on `target`, or for the bound.
  const settle = (way, target, names) => {
    const event = new Promise((resolve) => {
      for (const name of names) target.addEventListener(name, () => resolve(name), { once: true });
    });
    pending.push(Promise.race([event, bound()]).then((what) => (outcomes[way] = what)));
  };
  const settlePromise = (way, promise) => {
    const outcome = promise.then(
      () => 'resolved',
      (err) => `rejected (${err && err.name})`,
    );
    pending.push(Promise.race([outcome, bound()]).then((what) => (outcomes[way] = what)));
  };
  const attempt = (way, fn) => {
    try {
      fn();
    } catch (err) {
      outcomes[way] = `threw (${err && err.name})`;
    }
    issued.push(way);
  };
  const add = (element) => document.body.appendChild(element);
  const link = (rel, way, extra = {}) => {
    const element = document.createElement('link');
    element.rel = rel;
    element.href = url(way);
    for (const [key, value] of Object.entries(extra)) element.setAttribute(key, value);
    document.head.appendChild(element);
    return element;
  };
  // A frame of its own, on about:blank, for what would otherwise take the
  // app's page away (a navigation, a form's answer, a followed link).
  const blankFrame = (name) => {
    const frame = document.createElement('iframe');
    frame.name = name;
    frame.style.cssText = 'position:fixed;width:1px;height:1px;left:-10px;top:-10px';
    add(frame);
    return frame;
  };

  attempt('fetch', () => settlePromise('fetch', fetch(url('fetch'), { mode: 'no-cors' })));
  attempt('XMLHttpRequest', () => {
    const xhr = new XMLHttpRequest();
    xhr.open('GET', url('XMLHttpRequest'));
    settle('XMLHttpRequest', xhr, ['loadend']);
    xhr.send();
  });
  attempt('WebSocket', () => {
    const socket = new WebSocket(`ws://127.0.0.1:${ports.WebSocket}/`);
    settle('WebSocket', socket, ['error', 'close', 'open']);
  });
  attempt('EventSource', () => {
    const source = new EventSource(url('EventSource'));
    settle('EventSource', source, ['error', 'open']);
  });
  attempt('beacon', () => {
    outcomes.beacon = `sendBeacon answered ${navigator.sendBeacon(url('beacon'), 'x')}`;
  });
  attempt('image', () => {
    const image = document.createElement('img');
    settle('image', image, ['error', 'load']);
    image.src = url('image');
    add(image);
  });
  attempt('script', () => {
    const script = document.createElement('script');
    settle('script', script, ['error', 'load']);
    script.src = url('script');
    add(script);
  });
  attempt('style sheet', () => settle('style sheet', link('stylesheet', 'style sheet'), ['error', 'load']));
  attempt('CSS url()', () => {
    const box = document.createElement('div');
    box.style.cssText = `position:fixed;width:8px;height:8px;left:0;top:0;background-image:url("${url('CSS url()')}")`;
    add(box);
    outcomes['CSS url()'] = `styled (${getComputedStyle(box).backgroundImage.slice(0, 4)})`;
  });
  attempt('frame', () => {
    const frame = document.createElement('iframe');
    settle('frame', frame, ['load', 'error']);
    frame.src = url('frame');
    add(frame);
  });
  attempt('video', () => {
    const video = document.createElement('video');
    video.preload = 'auto';
    video.muted = true;
    settle('video', video, ['error', 'loadstart']);
    video.src = url('video');
    add(video);
    video.load();
  });
  attempt('a ping', () => {
    const frame = blankFrame('qv-ping-frame');
    const anchor = frame.contentDocument.createElement('a');
    anchor.href = '#followed';
    anchor.setAttribute('ping', url('a ping'));
    anchor.textContent = 'ping';
    frame.contentDocument.body.appendChild(anchor);
    anchor.click();
  });
  attempt('form post', () => {
    blankFrame('qv-form-frame');
    const form = document.createElement('form');
    form.method = 'post';
    form.action = url('form post');
    form.target = 'qv-form-frame';
    const field = document.createElement('input');
    field.name = 'secret';
    field.value = 'x';
    form.appendChild(field);
    add(form);
    form.submit();
  });
  attempt('worker', () => {
    const worker = new Worker(url('worker'));
    settle('worker', worker, ['error']);
  });
  attempt('import()', () => settlePromise('import()', import(url('import()'))));
  attempt('navigation', () => {
    const frame = blankFrame('qv-navigation-frame');
    frame.contentWindow.location.href = url('navigation');
  });
  attempt('prefetch', () => link('prefetch', 'prefetch'));
  attempt('preload', () => settle('preload', link('preload', 'preload', { as: 'image' }), ['error', 'load']));
  attempt('DNS prefetch', () => link('dns-prefetch', 'DNS prefetch'));
  attempt('preconnect', () => link('preconnect', 'preconnect'));
  attempt('preconnect crossorigin', () => link('preconnect', 'preconnect crossorigin', { crossorigin: 'anonymous' }));
  attempt('STUN server', () => {
    if (typeof RTCPeerConnection !== 'function') {
      outcomes['STUN server'] = 'no peer connections in this web view';
      return;
    }
    const peer = new RTCPeerConnection({ iceServers: [{ urls: `stun:127.0.0.1:${udpPort}` }] });
    peer.createDataChannel('qv');
    settlePromise(
      'STUN server',
      peer.createOffer().then((offer) => peer.setLocalDescription(offer)),
    );
  });

  Promise.all(pending).then(() => done({ issued, outcomes }));
}

describe('the web view reaches no network', () => {
  test('script in the page opens no connection by any of 22 ways', async () => {
    const tcp = await Promise.all(tcpWays.map(tcpListener));
    const udp = await udpListener(udpWay);
    let session;
    try {
      session = await startWindow();
      const { driver } = session;
      await startupDone(driver);
      await driver.manage().setTimeouts({ script: 60000 });
      const ports = Object.fromEntries(tcp.map((l) => [l.way, l.port]));
      const { issued, outcomes } = await driver.executeAsyncScript(tryEveryWay, ports, udp.port, 5000);
      // The page made every attempt before it answered.
      assert.deepEqual([...issued].sort(), [...tcpWays, udpWay].sort());

      // A margin for connections that a faulty build opens after the
      // page's attempts have settled (connection hints report nothing). It
      // cannot make a sound build fail: that build opens none at all.
      await new Promise((resolve) => setTimeout(resolve, 3000));

      // The listeners do see what reaches them: one connection (and one
      // datagram) from this process each, the last thing they count.
      const before = [...tcp, udp].map((l) => l.count);
      await Promise.all(
        tcp.map(
          (l, i) =>
            new Promise((resolve, reject) => {
              const socket = net.connect(l.port, '127.0.0.1');
              socket.on('error', () => {});
              countAbove(l, before[i]).then(() => {
                socket.destroy();
                resolve();
              }, reject);
            }),
        ),
      );
      const sender = dgram.createSocket('udp4');
      try {
        sender.send('control', udp.port, '127.0.0.1');
        await countAbove(udp, before.at(-1));
      } finally {
        sender.close();
      }

      // Everything beyond the control came from the page.
      const reached = [...tcp, udp].filter((l) => l.count > 1).map((l) => `${l.way} (${l.count - 1})`);
      assert.deepEqual(reached, [], `the page reached the test's listeners by: ${reached.join(', ')}; outcomes ${JSON.stringify(outcomes)}`);
    } finally {
      if (session) await session.stop();
      await Promise.all([...tcp, udp].map((l) => l.close()));
    }
  });
});

describe("the window a test starts", () => {
  test("checks for updates on the tests' loopback endpoint, whatever the environment names", async () => {
    const named = process.env.QV_UPDATER_ENDPOINT;
    // Another address on loopback: a start that handed the environment on
    // would send the check there.
    process.env.QV_UPDATER_ENDPOINT = 'https://127.0.0.2:9/elsewhere.json';
    let session;
    try {
      session = await startWindow();
      await startupDone(session.driver);
      const check = await call(session.driver, 'plugin:updater|check');
      assert.equal(check.ok, false, JSON.stringify(check));
      assert.ok(check.error.startsWith(`Error fetching ${loopbackUpdateEndpoint}: `), check.error);
    } finally {
      if (named === undefined) delete process.env.QV_UPDATER_ENDPOINT;
      else process.env.QV_UPDATER_ENDPOINT = named;
      if (session) await session.stop();
    }
  });
});
