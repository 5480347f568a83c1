// Decisions of the ECG view that need no store: the checks before a record
// load, the custom filter's frequency warning and the comment presets.
import { loadErrorFor } from '../recording/rules.js';

// The message that stops a load before anything is sent, or '' to go on.
export const loadError = loadErrorFor('.HAT');

// The filter row's warning lives with the filter definitions.
export { filterFrequency, frequencyWarning } from '../filters/builtin.js';

// Presets of the ECG comment box, in the order shown; the first clears it.
export const ECG_COMMENT_PRESETS = Object.freeze([
  '',
  '(VF) Ventricular Fibrillation',
  '(AFib) Atrial Fibrillation',
  '1st-deg (AV) Block',
  '2nd-deg (AV) Block (Mobitz I & II)',
  '3rd-deg (AV) Block',
  'Asystole',
  '(PEA) Pulseless Electrical Activity',
  'Ectopic beats',
  'Tachycardia',
  'Bradycardia',
]);
