// The page's one modal dialog stack. Whoever opens a dialog sets
// modalIsOpen first (hot keys stop); a dialog that the backdrop may close
// says so when it is opened; the others close only through their buttons.
import { modals } from 'svelte-modals';
import { modalIsOpen } from '../lib/stores.js';
import FolderBrowser from './FolderBrowser.svelte';
import SettingsModal from './SettingsModal.svelte';

export function openModal(component, props = {}, { closeOnBackdrop = false } = {}) {
  // The stack takes no new dialog while one is leaving; the flag must not
  // then claim a dialog that never opened.
  if (modals.transitioning) return Promise.resolve();
  modalIsOpen.set(true);
  return modals.open(component, { ...props, closeOnBackdrop });
}

// A click on the backdrop closes the topmost dialog, if that one allows it.
export function backdropClicked() {
  const top = modals.stack[modals.stack.length - 1];
  if (!top || !top.props.closeOnBackdrop) return;
  modalIsOpen.set(false);
  top.close();
}

export const openFolderBrowser = (type, group) => openModal(FolderBrowser, { type, group });
export const openSettings = () => openModal(SettingsModal, {}, { closeOnBackdrop: true });
