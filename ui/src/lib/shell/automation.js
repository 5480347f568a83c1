// In a WebDriver session (navigator.webdriver) the window's tests may reach
// a few stores: the record-ID list and the picker that the navigation moves,
// so a hot key can be checked without a recording, the settings the
// dialog edits, the ECG working folder, which no control can empty, and the
// views' message lines and the filter warning, so that the layout can be
// checked with a message longer than any room it has; and the charts'
// read-only hooks (chart/hooks.js). Nothing is exposed to a page outside
// such a session.
import { get } from 'svelte/store';
import { installChartHooks } from '../chart/hooks.js';
import { chartMessage, filterWarning } from '../ecg/actions.js';
import { actStores, chartColors, ecgStores, hotkeys, modalIsOpen } from '../stores.js';

const { idDropdown, idList, workingFolder } = ecgStores;
const exposed = {
  chartColors,
  hotkeys,
  idDropdown,
  idList,
  modalIsOpen,
  workingFolder,
  ecgMessage: ecgStores.message,
  ecgChartMessage: chartMessage,
  filterWarning,
  actMessage: actStores.message,
};

/** @param {any} [target] the window, or a test's stand-in for it */
export function exposeForAutomation(target = window) {
  if (!target.navigator || target.navigator.webdriver !== true) return;
  target.qvAutomation = {
    read: (name) => get(exposed[name]),
    write: (name, value) => exposed[name].set(value),
  };
  installChartHooks(target);
}
