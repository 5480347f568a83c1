// The user manual of the shown view: a PDF on the maker's web site, opened
// by the system's handler for web addresses.
import { shell } from '../../bridge.js';

export const MANUAL_HOST = 'www.marvek.example';

// The path is put together as it stands, nothing escaped.
export const manualAddress = (version, view) => `https://${MANUAL_HOST}/media/1/jvx-analyzer-${version}-user-manual-${String(view).toLowerCase()}.pdf`;

// A failure to open it is only logged: there is nothing the user could do.
export function openManual(version, view) {
  return shell.open(manualAddress(version, view)).catch((err) => console.error('Cannot open the user manual', err));
}
