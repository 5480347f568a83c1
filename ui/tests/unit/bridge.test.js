import { describe, expect, it } from 'vitest';
import { invoke } from '../../src/bridge.js';

// The bridge speaks to the window's relay through DOM events: each call
// carries its own id, and only the reply with that id settles it.
describe('invoke', () => {
  it('settles each call by its own reply id', async () => {
    const sent = [];
    const onInvoke = (e) => sent.push(JSON.parse(e.detail));
    window.addEventListener('qv:invoke', onInvoke);
    const first = invoke('one', { a: 1 });
    const second = invoke('two');
    window.removeEventListener('qv:invoke', onInvoke);
    expect(sent.map((m) => [m.cmd, m.args])).toEqual([['one', { a: 1 }], ['two', {}]]);
    const reply = (detail) => window.dispatchEvent(new CustomEvent('qv:reply', { detail: JSON.stringify(detail) }));
    reply({ id: sent[1].id, ok: false, error: 'no' });
    reply({ id: sent[0].id, ok: true, value: 42 });
    await expect(first).resolves.toBe(42);
    await expect(second).rejects.toBe('no');
  });
});
