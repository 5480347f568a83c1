// The filter row's three processing actions: "Process record" (the loaded
// record), "Process file" (every record of the loaded recording) and
// "Process folder" (every record of every HAT file of the source folder),
// each writing the filter-constants file first; the progress text fed by the
// native side's three events; the reloads and the computer's export after a
// run. The checks and texts without a store live in filters/processing.js.
import { get } from 'svelte/store';
import { fs, listen, path } from '../../bridge.js';
import { BUSY, whenIdle } from '../util/busy.js';
import { afterNextFrame } from '../util/frames.js';
import { perFrame } from '../util/per-frame.js';
import { dateTimeFormatText } from '../dates.js';
import { ecgView, LOADED } from './actions.js';
import { recordFileName, zevExportArgs } from './save.js';
import { errorText } from '../util/errors.js';
import { writeFilterConstantsFile } from '../filters/constants.js';
import { fileProgressText, folderProgressText, folderStartProgressText, processingStartRefusal, processingWriteRefusal } from '../filters/processing.js';
import { effectiveFilter } from '../filters/builtin.js';
import { listFilesWithExtension } from '../folders/listings.js';
import { customFilterDropdownValue, emptyMessage, errorMessage, filterDropdownValue } from '../stores.js';

// Beside the spinner while a run reports progress; empty when idle. Drawn at
// most once per frame: a run's events come faster than that, and drawing
// each would slow the run itself.
export const progressText = perFrame('');
// The record count "num_of_records_in_folder" announced for the running
// "Process folder".
let folderTotal = 0;

// How an action ended.
export const REFUSED = 'refused'; // a check stopped it before the busy flag
export const STOPPED = 'stopped'; // stopped under the busy flag, nothing processed
export const FAILED = 'failed'; // the command failed
export const DONE = 'done';
export { BUSY };

const showError = (text) => ecgView.message.set(errorMessage(text));

const usedFilter = () => effectiveFilter(get(customFilterDropdownValue), get(filterDropdownValue));

// Registers the three progress listeners, for events from any source, and
// answers the function that removes them. Removing them before `listen` has
// answered removes each as soon as its answer comes.
export function startProgressListeners() {
  progressText.set('');
  folderTotal = 0;
  const handlers = {
    filter_progress: (payload) => progressText.latest(fileProgressText(payload, get(ecgView.metaData).numOfRecords)),
    num_of_records_in_folder: (payload) => {
      folderTotal = payload;
      progressText.latest(folderStartProgressText(payload));
    },
    process_folder_progress: (payload) => progressText.latest(folderProgressText(payload, folderTotal)),
  };
  let stopped = false;
  const removers = [];
  const pending = Object.entries(handlers).map(([event, handle]) =>
    listen(event, (e) => {
      if (!stopped) handle(e.payload);
    }).then(
      (unlisten) => {
        if (stopped) return unlisten();
        removers.push(unlisten);
        return null;
      },
      (err) => console.warn(`listening to ${event} failed: ${errorText(err)}`),
    ),
  );
  const stop = () => {
    stopped = true;
    return Promise.all(removers.splice(0).map((unlisten) => unlisten())).catch((err) => console.warn(`removing a progress listener failed: ${errorText(err)}`));
  };
  // For tests and the view: resolves once every listener is registered.
  stop.ready = Promise.all(pending);
  return stop;
}

// The computer's exports after a run, once the reload has answered; a
// failed call or a non-empty answer (the failed file writes) is shown.
async function exportComputerValues(hatFile, workingDir, datetimeFormat) {
  if (!datetimeFormat.ok) {
    showError(datetimeFormat.error);
    return;
  }
  let failedWrites;
  try {
    failedWrites = await ecgView.call('write_to_zev_hrv_cqi', zevExportArgs({ hatFile, workingDir, datetimeFormat: datetimeFormat.value, userOrPc: 'pc' }));
  } catch (err) {
    showError(errorText(err));
    return;
  }
  const text = String(failedWrites ?? '').replace(/\n+$/, '');
  if (text) showError(text);
}

// "Process record" ('record') and "Process file" ('file') on the loaded
// recording, in its own working folder.
async function processLoaded(action) {
  const filter = usedFilter();
  const { record, file: hatFile, workingFolder: workingDir, sourceFolder: sourceDir, metaData: meta } = get(ecgView.loaded);
  const refusal = processingStartRefusal(action, { filter, recordId: record.id });
  if (refusal) {
    showError(refusal);
    return REFUSED;
  }
  const outcome = await whenIdle(async () => {
    ecgView.message.set(emptyMessage());
    try {
      const protobufPath = await path.join(workingDir, recordFileName(hatFile));
      const stop = processingWriteRefusal(action, { filter, protobufExists: await fs.exists(protobufPath) });
      if (stop) {
        showError(stop);
        return STOPPED;
      }
      const filterDir = await writeFilterConstantsFile(filter);
      let answer;
      try {
        answer =
          action === 'record'
            ? await ecgView.call('process_record_command', { id: record.id, filter, filterDir, protobufPath, idx: record.idx })
            : await ecgView.call('process_file', { recordCount: meta.numOfRecords, filter, filterDir, protobufPath });
      } catch (err) {
        showError(errorText(err));
        return FAILED;
      } finally {
        if (action === 'file') progressText.set('');
      }
      const list = JSON.parse(answer);
      ecgView.editMetaData((m) => ({ ...m, pcAnnotated: list.PcAnnotated }));
      return DONE;
    } catch (err) {
      // The constants file, a path call or the answer: nothing was reloaded.
      showError(errorText(err));
      return STOPPED;
    }
  });
  if (outcome !== DONE) return outcome;
  const datetimeFormat = dateTimeFormatText(record.timestamp, meta);
  await ecgView.loadRecord(hatFile, record.id, { idx: record.idx, workingDir, sourceDir });
  await exportComputerValues(hatFile, workingDir, datetimeFormat);
  return DONE;
}

export const processRecord = () => processLoaded('record');
export const processFile = () => processLoaded('file');

// "Process folder": every HAT file of the chosen source folder into the
// chosen working folder. Afterwards, success or not, the loaded record is
// read again with its recording, since the run may have rewritten its
// record file; a failure's text is shown after that reload.
export async function processFolder() {
  const filter = usedFilter();
  const source = get(ecgView.sourceFolder);
  const workingDir = get(ecgView.workingFolder);
  const refusal = processingStartRefusal('folder', { filter, workingFolder: workingDir });
  if (refusal) {
    showError(refusal);
    return REFUSED;
  }
  let failure = null;
  // The message line keeps its text while the folder runs.
  const outcome = await whenIdle(async () => {
    try {
      const stop = processingWriteRefusal('folder', { filter });
      if (stop) {
        showError(stop);
        return STOPPED;
      }
      // The source folder is listed while the constants file is written:
      // the two touch different folders, and each is a round trip or two
      // before the run can start. The write's failure is the one shown.
      const listing = listFilesWithExtension(source, 'HAT');
      listing.catch(() => {});
      const filterDir = await writeFilterConstantsFile(filter);
      const hatFiles = (await listing).map((entry) => entry.path);
      try {
        await ecgView.call('process_folder', { hatFiles, workingDir, filter, filterDir });
      } catch (err) {
        failure = errorText(err);
        return FAILED;
      }
      progressText.set('');
      // The run's end is drawn before the reload: its answers and the
      // charts' build would otherwise come first, and hold the frame that
      // shows it. The flag stays set meanwhile, as the reload sets it again.
      await afterNextFrame();
      return DONE;
    } catch (err) {
      showError(errorText(err));
      return STOPPED;
    }
  });
  if (outcome !== DONE && outcome !== FAILED) return outcome;
  const { record, file: hatFile, workingFolder, sourceFolder } = get(ecgView.loaded);
  if (record.id !== 0 && hatFile) {
    const reloaded = await ecgView.loadRecord(hatFile, record.id, { force: true, workingDir: workingFolder, sourceDir: sourceFolder });
    if (reloaded !== LOADED) {
      // The page's record may no longer match its record file: drop it, and
      // let the next load read the recording again.
      ecgView.dropRecord();
      ecgView.markReload();
    }
  }
  if (failure !== null) showError(failure);
  return outcome;
}
