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

// A call that reads its long string answer as it arrives: the relay hands
// on the answer's pieces (each the detail of "qv:piece:<id>") and its end
// ("qv:pieces-end", the id); the call settles with the reader's end().
describe('invoke with a reader', () => {
  const start = () => {
    const sent = [];
    const onInvoke = (e) => sent.push(e.detail);
    window.addEventListener('qv:invoke', onInvoke);
    const written = [];
    const call = invoke('get_record', { id: 1 }, { read: () => ({ write: (p) => written.push(p), end: () => written.join('|') }) });
    window.removeEventListener('qv:invoke', onInvoke);
    expect(sent).toHaveLength(1);
    expect(sent[0][0]).toBe('~');
    return { id: JSON.parse(sent[0].slice(1)).id, call, written };
  };
  const piece = (id, text) => window.dispatchEvent(new CustomEvent(`qv:piece:${id}`, { detail: text }));
  const end = (id) => window.dispatchEvent(new CustomEvent('qv:pieces-end', { detail: String(id) }));

  it('reads the value of each piece, and settles with the end', async () => {
    const { id, call, written } = start();
    piece(id, `#{"id":${id},"ok":true}\n{"ecg":[1,`);
    piece(id + 1000, 'another call');
    piece(id, '2]:3');
    end(id);
    await expect(call).resolves.toBe('{"ecg":[1,|2]:3');
    expect(written).toEqual(['{"ecg":[1,', '2]:3']);
  });

  it.each([
    ['no envelope', () => [`{"ecg":[1,2]}`]],
    ["another call's envelope", (id) => [`#{"id":${id + 1},"ok":true}\n1`]],
    ['a failed call', (id) => [`#{"id":${id},"ok":false}\n1`]],
    ['an envelope with a value', (id) => [`#{"id":${id},"ok":true,"value":1}\n1`]],
    ['no line break', (id) => [`#{"id":${id},"ok":true}`, '\n1']],
    ['no piece at all', () => []],
  ])('fails the call for %s', async (_, pieces) => {
    const { id, call } = start();
    for (const p of pieces(id)) piece(id, p);
    end(id);
    await expect(call).rejects.toThrow(SyntaxError);
  });

  it("fails the call with the reader's fault", async () => {
    const sent = [];
    const onInvoke = (e) => sent.push(e.detail);
    window.addEventListener('qv:invoke', onInvoke);
    const fault = new SyntaxError('not a number');
    const call = invoke(
      'get_record',
      {},
      {
        read: () => ({
          write: () => {
            throw fault;
          },
          end: () => 'never',
        }),
      },
    );
    window.removeEventListener('qv:invoke', onInvoke);
    const id = JSON.parse(sent[0].slice(1)).id;
    piece(id, `#{"id":${id},"ok":true}\nx`);
    end(id);
    await expect(call).rejects.toBe(fault);
  });

  it('settles with a short answer as any call', async () => {
    const { id, call, written } = start();
    window.dispatchEvent(new CustomEvent('qv:reply', { detail: `#{"id":${id},"ok":true}\n{"ecg":[]}` }));
    await expect(call).resolves.toBe('{"ecg":[]}');
    expect(written).toEqual([]);
  });
});
