import { describe, expect, it } from 'vitest';
import { invoke, readReply } from '../../src/bridge.js';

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
    expect(sent.map((m) => [m.cmd, m.args])).toEqual([
      ['one', { a: 1 }],
      ['two', {}],
    ]);
    const reply = (detail) => window.dispatchEvent(new CustomEvent('qv:reply', { detail: JSON.stringify(detail) }));
    reply({ id: sent[1].id, ok: false, error: 'no' });
    reply({ id: sent[0].id, ok: true, value: 42 });
    await expect(first).resolves.toBe(42);
    await expect(second).rejects.toBe('no');
  });
});

// A long answer whose value is a string comes as "#", its envelope without
// the value, a line break and the value's own characters.
describe('readReply', () => {
  it.each([
    ['an envelope', '{"id":3,"ok":true,"value":"a\\"b"}', { id: 3, ok: true, value: 'a"b' }],
    ['an error envelope', '{"id":3,"ok":false,"error":"no"}', { id: 3, ok: false, error: 'no' }],
    ['a string answer', '#{"id":4,"ok":true}\n{"ecg":[1,2]}', { id: 4, ok: true, value: '{"ecg":[1,2]}' }],
    ['its value with line breaks and marks', '#{"id":-5,"ok":true}\n#\nä€𝄞\n', { id: -5, ok: true, value: '#\nä€𝄞\n' }],
    ['an empty value', '#{"id":6,"ok":true}\n', { id: 6, ok: true, value: '' }],
  ])('reads %s', (_, text, reply) => {
    expect(readReply(text)).toEqual(reply);
  });

  it.each([
    ['no line break', '#{"id":4,"ok":true}'],
    ['a failed call', '#{"id":4,"ok":false}\nx'],
    ['a value of its own', '#{"id":4,"ok":true,"value":1}\nx'],
    ['no envelope', '#[1]\nx'],
    ['a broken envelope', '#{"id":4\nx'],
  ])('refuses %s', (_, text) => {
    expect(() => readReply(text)).toThrow(SyntaxError);
  });

  it('settles a call with the string answer value', async () => {
    const sent = [];
    const onInvoke = (e) => sent.push(JSON.parse(e.detail));
    window.addEventListener('qv:invoke', onInvoke);
    const call = invoke('get_record');
    window.removeEventListener('qv:invoke', onInvoke);
    const value = `{"ecg":[${'1,'.repeat(1000)}2]}`;
    window.dispatchEvent(new CustomEvent('qv:reply', { detail: `#{"id":${sent[0].id},"ok":true}\n${value}` }));
    await expect(call).resolves.toBe(value);
  });
});
