// The page's start-up: each step runs whatever became of the one before, so
// a damaged recent-folders file no longer leaves the saved hot keys and
// colours unread (and about to be overwritten by the next settings "Save").
// Failures show once in the ECG message line, in the order of the steps.
import { errorText } from './errors.js';
import { loadRecentFolders } from './recentFolders.js';
import { loadSettings } from './settings.js';
import { message } from './stores.js';

export const startupSteps = [
  { failure: 'Error reading recent folders: ', run: loadRecentFolders },
  { failure: 'Error reading settings: ', run: loadSettings },
];

// Answers the failure texts, empty when every step went through.
export async function runStartup(steps = startupSteps) {
  const failures = [];
  for (const step of steps) {
    try {
      await step.run();
    } catch (err) {
      console.error(step.failure, err);
      failures.push(step.failure + errorText(err));
      message.set({ isErr: true, text: failures.join('; ') });
    }
  }
  return failures;
}
