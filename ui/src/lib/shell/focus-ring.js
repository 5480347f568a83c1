// Where the last focus came from, for the focus ring (app.css): the root
// carries data-pointer-focus from a press of the pointer until the next
// Tab, and no control shows the ring meanwhile. The web view's own rule
// would ring a text field however it got the focus (also when a click
// opened a panel that focuses it), and a button clicked before as soon as
// any key is pressed, a hot key too.
export const POINTER_FOCUS = 'pointerFocus';

export function trackFocusSource(doc = document) {
  const root = doc.documentElement;
  // Set once per stretch of pointer use: a write of the root's attributes,
  // even of the value it holds, may have the engine match the whole page's
  // styles again in the rendering update after the press.
  const pointer = () => {
    if (!(POINTER_FOCUS in root.dataset)) root.dataset[POINTER_FOCUS] = '';
  };
  const keyboard = (event) => {
    if (event.key === 'Tab') delete root.dataset[POINTER_FOCUS];
  };
  doc.addEventListener('pointerdown', pointer, true);
  doc.addEventListener('keydown', keyboard, true);
  return () => {
    doc.removeEventListener('pointerdown', pointer, true);
    doc.removeEventListener('keydown', keyboard, true);
  };
}
