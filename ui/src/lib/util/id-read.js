// The message line's part in reading a chosen file's record ids: a failed
// read shows its reason (a FIFO, a link loop or a file closed to us would
// otherwise leave an empty list that only "No record ID selected" explains
// later), and the next choice takes that text away again, unless something
// else has been shown since.
import { get } from 'svelte/store';
import { errorText } from './errors.js';
import { emptyMessage, errorMessage } from '../stores.js';

export function idReadReport(messageStore) {
  let shown = null;
  return {
    failed(err) {
      shown = errorMessage(errorText(err));
      messageStore.set(shown);
    },
    chosen() {
      if (shown !== null && get(messageStore) === shown) messageStore.set(emptyMessage());
      shown = null;
    },
  };
}
