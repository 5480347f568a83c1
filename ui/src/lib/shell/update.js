// The update check of the start-up and the notice's download: the
// percentage follows the bytes received by this download, out of the size
// its start announced.
import { updater } from '../../bridge.js';
import { errorText } from '../util/errors.js';
import { update } from '../stores.js';

// Start-up: `update` becomes the offered update, or null.
export async function checkForUpdate() {
  update.set(await updater.check());
}

// One download's progress: feed it the updater's events; percent() is the
// whole-number percentage, 0 while no total is known.
export function downloadProgress() {
  let total = null;
  let received = 0;
  return {
    onEvent(event) {
      if (!event) return;
      if (event.event === 'Started') {
        const length = event.data && event.data.contentLength;
        total = Number.isFinite(length) && length > 0 ? length : null;
      } else if (event.event === 'Progress') {
        const chunk = event.data && event.data.chunkLength;
        if (Number.isFinite(chunk) && chunk > 0) received += chunk;
      }
    },
    percent: () => (total ? Math.floor((received / total) * 100) : 0),
  };
}

export const UPDATE_FAILED = 'Update failed: ';

// Downloads and installs `offered`; onPercent(n) follows the download. A
// successful install ends the program, so the call answers only on a
// failure, with its text; every attempt counts its bytes from 0.
export async function installUpdate(offered, onPercent) {
  const progress = downloadProgress();
  onPercent(0);
  try {
    await offered.downloadAndInstall((event) => {
      progress.onEvent(event);
      onPercent(progress.percent());
    });
    return null;
  } catch (err) {
    console.error('The update failed', err);
    return UPDATE_FAILED + errorText(err);
  }
}
