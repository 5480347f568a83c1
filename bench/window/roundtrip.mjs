// One bridge round trip, timed in the page: sequential calls from the page
// to the native side and back, through the same events the page's module
// uses. Run by hand under a display, with tests/e2e's packages installed:
//   (cd tests/e2e && npm ci) && xvfb-run -a node bench/window/roundtrip.mjs
import { startWindow } from '../../tests/e2e/window.mjs';

const calls = [
  ['plugin:app|version', {}],
  ['get_duration_of_record', { start: '01.02.2024 10:00:00', end: '01.02.2024 10:00:12', format: 'dd.mm.yyyy HH:MM:SS' }],
];

const session = await startWindow();
try {
  const { driver } = session;
  await driver.wait(async () => (await driver.executeScript('return document.readyState')) === 'complete', 15000);
  for (const [cmd, args] of calls) {
    const times = await driver.executeAsyncScript(
      function (cmd, args, done) {
        // The page's clock is coarse (whole milliseconds here), so calls are
        // timed in batches and each batch's mean is kept.
        const batches = 40;
        const perBatch = 50;
        const times = [];
        let id = 5000000;
        const once = () =>
          new Promise((resolve) => {
            const my = ++id;
            const onReply = (e) => {
              if (JSON.parse(e.detail).id !== my) return;
              window.removeEventListener('qv:reply', onReply);
              resolve();
            };
            window.addEventListener('qv:reply', onReply);
            window.dispatchEvent(new CustomEvent('qv:invoke', { detail: JSON.stringify({ id: my, cmd, args }) }));
          });
        (async () => {
          for (let i = 0; i < 200; i++) await once(); // warm-up
          for (let b = 0; b < batches; b++) {
            const t = performance.now();
            for (let i = 0; i < perBatch; i++) await once();
            times.push((performance.now() - t) / perBatch);
          }
          done(times);
        })();
      },
      cmd,
      args,
    );
    times.sort((a, b) => a - b);
    const mean = times.reduce((a, b) => a + b, 0) / times.length;
    const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
    console.log(
      `${cmd}: ${times.length} batches of 50 round trips, median batch mean ${at(0.5).toFixed(3)} ms, overall mean ${mean.toFixed(3)} ms, slowest batch ${times[times.length - 1].toFixed(3)} ms`,
    );
  }
} finally {
  await session.stop();
}
