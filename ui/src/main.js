// The placeholder page: the banner with the application's version, one
// application command and one plug-in call, so the path from the page to the
// native side runs end to end before the real page exists.
import './style.css';
import { app, invoke, path } from './bridge.js';

const root = document.getElementById('app');
root.innerHTML = `
  <header id="banner">
    <span></span>
    <span><span class="title">JVX Analyzer</span><span class="version" id="version">v</span></span>
  </header>
  <main>
    <dl>
      <dt>Command get_duration_of_record</dt>
      <dd id="command-result">…</dd>
      <dt>Plug-in call path resolve_directory</dt>
      <dd id="plugin-result">…</dd>
    </dl>
  </main>`;

const show = (id, text, isError) => {
  const el = document.getElementById(id);
  el.textContent = text;
  el.classList.toggle('error', !!isError);
};

app.getVersion().then((v) => show('version', `v${v}`));

invoke('get_duration_of_record', {
  start: '01.02.2024 10:00:00',
  end: '01.02.2024 10:00:12',
  format: 'dd.mm.yyyy HH:MM:SS',
}).then(
  (seconds) => show('command-result', `${seconds} s`),
  (err) => show('command-result', err, true),
);

path.appLocalDataDir().then(
  (dir) => show('plugin-result', dir),
  (err) => show('plugin-result', err, true),
);
