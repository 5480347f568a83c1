// The keyboard in the page's dialogs. While one is open the page behind it
// is inert (App.svelte), so the engine itself keeps Tab among the dialog's
// controls and lets no key reach the page. What it does not do is come
// round: past the last control its Tab leaves the document for the window
// around the web view (a stop where nothing has the focus) instead of
// coming back to the first. holdFocus closes the round at both ends and
// takes the focus into the dialog as it opens; returnFocus gives it back to
// the control that opened the dialog.
import { tick } from 'svelte';

const CONTROLS = 'a[href], button, input, select, textarea, iframe, summary, [tabindex]';

const rendered = (el) => el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';

// The controls Tab stops at inside `container`, in the document's order (no
// control of the page sets a positive tabindex). `shown` tells whether an
// element is drawn at all; one that is not takes no focus.
export function tabStops(container, shown = rendered) {
  return [...container.querySelectorAll(CONTROLS)].filter(
    (el) => el.tabIndex >= 0 && !el.disabled && el.type !== 'hidden' && !el.closest('[inert], [hidden]') && shown(el),
  );
}

// Where Tab (Shift+Tab with `back`) takes the focus in a round of `count`
// stops from stop `at` (-1: the dialog itself, or nothing in it): the index
// of the stop, -1 for the dialog itself (it has no stop), or null where the
// engine's own move stays in the round.
export function wrappedStop(count, at, back) {
  if (count === 0) return -1;
  if (back) return at <= 0 ? count - 1 : null;
  return at < 0 || at === count - 1 ? 0 : null;
}

// A Svelte action on a dialog's outermost element (which needs
// tabindex="-1"): the focus goes to the dialog as it opens, so a key
// pressed next is the dialog's and Tab goes on to its first control; Tab
// from the last control comes round to the first, Shift+Tab from the first
// (or from the dialog) to the last.
export function holdFocus(node) {
  node.focus({ preventScroll: true });
  const onKeydown = (event) => {
    if (event.key !== 'Tab' || event.altKey || event.ctrlKey || event.metaKey) return;
    const stops = tabStops(node);
    const focused = node.ownerDocument.activeElement;
    const at = stops.indexOf(focused);
    // A control the engine stops at and this list does not know (a scrolled
    // box some engines let the focus onto): its own move knows the way on.
    if (at < 0 && focused !== node && node.contains(focused)) return;
    const next = wrappedStop(stops.length, at, event.shiftKey);
    if (next === null) return;
    event.preventDefault();
    (next < 0 ? node : stops[next]).focus();
  };
  node.addEventListener('keydown', onKeydown);
  return { destroy: () => node.removeEventListener('keydown', onKeydown) };
}

// Gives the focus back to `opener` once the page behind the closed dialog
// takes it again (its inert mark goes with the next update, which `settle`
// waits for); answers whether it did. An opener gone meanwhile, or still
// behind another dialog, gets nothing.
export async function returnFocus(opener, settle = tick) {
  await settle();
  if (!opener || !opener.isConnected || typeof opener.focus !== 'function' || opener.closest('[inert]')) return false;
  opener.focus();
  return opener.ownerDocument.activeElement === opener;
}
