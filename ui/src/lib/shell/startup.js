// The page's start-up: each step runs whatever became of the one before, so
// a damaged recent-folders file no longer leaves the saved hot keys and
// colors unread (and about to be overwritten by the next settings "Save").
// Failures show once in the ECG message line, in the order of the steps;
// a failed update check (no network, say) only goes to the console.
import { errorText } from '../util/errors.js';
import { loadRecentFolders } from '../folders/recent-folders.js';
import { loadSettings } from './settings.js';
import { ecgStores, errorMessage } from '../stores.js';
import { checkForUpdate } from './update.js';

export const startupSteps = [
  { failure: 'Error reading recent folders: ', run: loadRecentFolders },
  { failure: 'Error reading settings: ', run: loadSettings },
  { failure: 'Error checking for updates: ', run: checkForUpdate, quiet: true },
];

// Answers the failure texts, empty when every step went through.
export async function runStartup(steps = startupSteps) {
  const failures = [];
  for (const step of steps) {
    try {
      await step.run();
    } catch (err) {
      if (step.quiet) {
        console.warn(step.failure, err);
        continue;
      }
      console.error(step.failure, err);
      failures.push(step.failure + errorText(err));
      ecgStores.message.set(errorMessage(failures.join('; ')));
    }
  }
  return failures;
}
