// The sealed test run (scripts/sealed-run.sh) seen from inside: the update
// endpoint every program gets is the tests' one on loopback, and in a run in
// a network namespace of its own loopback is all there is, so a connection
// to an address off the machine and a name lookup fail at once, before
// anything is sent. In a run that could make no namespace
// (QV_SEALED=override) the namespace's cases are skipped. No connection off
// the machine is tried before the namespace has been seen to hold loopback
// alone.
import assert from 'node:assert/strict';
import dgram from 'node:dgram';
import dns from 'node:dns/promises';
import { readFileSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { loopbackUpdateEndpoint } from '../loopback-updates.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const sealed = process.env.QV_SEALED;
const inNamespace = sealed === 'namespace' ? false : 'this run has no network namespace of its own';

// The interface names of /proc/net/dev (this process's namespace).
const interfaces = () =>
  readFileSync('/proc/net/dev', 'utf8')
    .split('\n')
    .slice(2)
    .map((line) => line.split(':')[0].trim())
    .filter(Boolean);

// The routes of the main table (IPv4), and the IPv6 routes with the device
// each goes through.
const ipv4Routes = () => readFileSync('/proc/net/route', 'utf8').split('\n').slice(1).filter((l) => l.trim());
const ipv6RouteDevices = () =>
  readFileSync('/proc/net/ipv6_route', 'utf8')
    .split('\n')
    .filter((l) => l.trim())
    .map((l) => l.trim().split(/\s+/).at(-1));

function assertLoopbackAlone() {
  assert.deepEqual(interfaces(), ['lo']);
  assert.deepEqual(Object.keys(os.networkInterfaces()), ['lo']);
  assert.deepEqual(ipv4Routes(), [], 'no IPv4 route of the main table');
  assert.deepEqual([...new Set(ipv6RouteDevices())].filter((d) => d !== 'lo'), [], 'IPv6 routes through loopback only');
}

// How a TCP connection to host:port ends: its error code, or "connected".
function tcpOutcome(host, port) {
  return new Promise((resolve) => {
    const socket = net.connect({ host, port });
    socket.once('connect', () => {
      socket.destroy();
      resolve('connected');
    });
    socket.once('error', (err) => resolve(err.code));
  });
}

// How a datagram to host:port ends: its error code, or "sent".
function udpOutcome(type, host, port) {
  return new Promise((resolve) => {
    const socket = dgram.createSocket(type);
    socket.once('error', (err) => {
      socket.close();
      resolve(err.code);
    });
    socket.send('sealed?', port, host, (err) => {
      socket.close();
      resolve(err ? err.code : 'sent');
    });
  });
}

describe('the sealed test run', () => {
  test("points every program's update check at the tests' endpoint on loopback", () => {
    assert.ok(['namespace', 'override'].includes(sealed), `QV_SEALED is ${JSON.stringify(sealed)}: not run by scripts/sealed-run.sh`);
    assert.equal(process.env.QV_UPDATER_ENDPOINT, loopbackUpdateEndpoint);
    assert.equal(new URL(loopbackUpdateEndpoint).hostname, '127.0.0.1');
    assert.equal(process.env.QV_UPDATER_CA_FILE, undefined, 'no certificates trusted for it');
  });

  test('has loopback alone, up, in a network namespace of its own', { skip: inNamespace }, async () => {
    assertLoopbackAlone();
    // Loopback works: a listener here answers a connection.
    const server = net.createServer((socket) => socket.destroy());
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    try {
      assert.equal(await tcpOutcome('127.0.0.1', server.address().port), 'connected');
    } finally {
      await new Promise((resolve) => server.close(resolve));
    }
  });

  test('refuses a connection, a datagram and a name lookup off the machine at once', { skip: inNamespace }, async () => {
    // Tried only where nothing but loopback is there.
    assertLoopbackAlone();
    // Addresses of the documentation ranges, which no network routes.
    const table = [
      ['TCP to 192.0.2.1', () => tcpOutcome('192.0.2.1', 9)],
      ['TCP to 2001:db8::1', () => tcpOutcome('2001:db8::1', 9)],
      ['UDP to 192.0.2.1', () => udpOutcome('udp4', '192.0.2.1', 9)],
      ['UDP to 2001:db8::1', () => udpOutcome('udp6', '2001:db8::1', 9)],
    ];
    for (const [what, attempt] of table) assert.equal(await attempt(), 'ENETUNREACH', what);
    // The configured update host is not found: the resolver is out of reach.
    const config = JSON.parse(readFileSync(path.join(root, 'app.conf.json'), 'utf8'));
    const host = new URL(config.plugins.updater.endpoints[0]).hostname;
    await assert.rejects(dns.lookup(host), (err) => ['ENOTFOUND', 'EAI_AGAIN'].includes(err.code));
  });
});
