// A local HTTPS update server on 127.0.0.1 for the page's update flows, in
// the way of the updater's own tests: a self-signed certificate made with
// openssl for 127.0.0.1, which the program trusts through QV_UPDATER_CA_FILE
// while QV_UPDATER_ENDPOINT points it at "/latest.json" here.
//
// The manifest offers `version` for this platform; the package is `size`
// bytes whose signature does not verify against the program's key, so every
// download ends in a failed signature check after its progress, unless
// `signed` gives a real package: {body: Buffer, signature: Base64 text}. A download
// can be held: hold(fraction) makes the next one send that part of the body
// and wait until the returned release() (a latch, not a timer).
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';

export const PLATFORM = `linux-${os.arch() === 'x64' ? 'x86_64' : os.arch() === 'arm64' ? 'aarch64' : os.arch()}`;

// A signature file in Base64 that decodes but is no minisign signature.
const BAD_SIGNATURE = Buffer.from('untrusted comment: not signed by the maker\nnot a signature\n').toString('base64');

export async function startUpdateServer({ version = '2.1.0', size = 100000, announceLength = true, signed = null } = {}) {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'qv-update-server-'));
  const key = path.join(dir, 'server.key.pem');
  const cert = path.join(dir, 'server.cert.pem');
  execFileSync('openssl', [
    'req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-days', '2',
    '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1', '-keyout', key, '-out', cert,
  ], { stdio: 'ignore' });

  const requests = [];
  const held = [];
  const state = { version };
  const server = https.createServer({ key: readFileSync(key), cert: readFileSync(cert) }, (req, res) => {
    requests.push(req.url);
    const base = `https://127.0.0.1:${server.address().port}`;
    if (req.url === '/latest.json') {
      res.setHeader('Content-Type', 'application/json');
      res.end(JSON.stringify({
        version: state.version,
        notes: 'Better peaks',
        pub_date: '2024-05-01T10:00:00Z',
        platforms: { [PLATFORM]: { url: `${base}/package.tar.gz`, signature: signed ? signed.signature : BAD_SIGNATURE } },
      }));
      return;
    }
    if (req.url === '/package.tar.gz') {
      const body = signed ? signed.body : Buffer.alloc(size, 7);
      res.setHeader('Content-Type', 'application/gzip');
      if (announceLength) res.setHeader('Content-Length', String(body.length));
      const hold = held.shift();
      if (!hold) {
        res.end(body);
        return;
      }
      const first = Math.floor(body.length * hold.fraction);
      res.write(body.subarray(0, first));
      hold.sent();
      hold.gate.then(() => res.end(body.subarray(first)));
      return;
    }
    res.statusCode = 404;
    res.end();
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const endpoint = `https://127.0.0.1:${server.address().port}/latest.json`;

  return {
    endpoint,
    caFile: cert,
    env: { QV_UPDATER_ENDPOINT: endpoint, QV_UPDATER_CA_FILE: cert },
    requests,
    offer(newVersion) {
      state.version = newVersion;
    },
    // The next download sends `fraction` of its body, resolves `sent`, and
    // finishes on release().
    hold(fraction) {
      let release;
      let sent;
      const gate = new Promise((r) => (release = r));
      const sentPromise = new Promise((r) => (sent = r));
      held.push({ fraction, gate, sent });
      return { sent: sentPromise, release: () => release() };
    },
    async stop() {
      for (const h of held.splice(0)) h.sent();
      server.closeAllConnections();
      await new Promise((resolve) => server.close(resolve));
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
