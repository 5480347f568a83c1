// The page's one modal dialog stack. Whoever opens a dialog sets
// modalIsOpen first (hot keys stop); a dialog that the backdrop may close
// says so when it is opened; the others close only through their buttons.
// While a dialog is open the page behind it is inert (App.svelte); when it
// closes, the focus goes back to the control that opened it.
import { modals } from 'svelte-modals';
import { returnFocus } from '../lib/shell/dialog-focus.js';
import { modalIsOpen } from '../lib/stores.js';
import FolderBrowser from './FolderBrowser.svelte';
import SettingsModal from './SettingsModal.svelte';

// `opener`: the control the focus goes back to; by default the one that
// has it as the dialog opens.
export function openModal(component, props = {}, { closeOnBackdrop = false, opener = document.activeElement } = {}) {
  // The stack takes no new dialog while one is leaving; the flag must not
  // then claim a dialog that never opened.
  if (modals.transitioning) return Promise.resolve();
  modalIsOpen.set(true);
  return modals.open(component, { ...props, closeOnBackdrop }).then(async (result) => {
    await returnFocus(opener);
    return result;
  });
}

// Whether a dialog is open: the page behind it takes no input then.
export const dialogShown = () => modals.stack.length > 0;

// A click on the backdrop closes the topmost dialog, if that one allows it.
export function backdropClicked() {
  const top = modals.stack[modals.stack.length - 1];
  if (!top || !top.props.closeOnBackdrop) return;
  modalIsOpen.set(false);
  top.close();
}

// Each opened by a click on `opener`, which gets the focus back whether or
// not the click gave it the focus.
export const openFolderBrowser = (type, group, opener) => openModal(FolderBrowser, { type, group }, opener ? { opener } : {});
export const openSettings = (opener) => openModal(SettingsModal, {}, { closeOnBackdrop: true, ...(opener ? { opener } : {}) });
