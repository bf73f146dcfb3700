// SPDX-License-Identifier: MIT
// A WebSocket client of the least the DevTools protocol needs (text messages, pings,
// close), on node's http: node 20 has a WebSocket only behind a flag, and Debian's
// node 18 none.
import { request } from 'node:http';
import { randomBytes } from 'node:crypto';

export function connect(url, onMessage) {
  return new Promise((done, fail) => {
    const key = randomBytes(16).toString('base64');
    const asked = request(url.replace(/^ws:/, 'http:'), {
      headers: { Connection: 'Upgrade', Upgrade: 'websocket', 'Sec-WebSocket-Key': key, 'Sec-WebSocket-Version': '13' },
    });
    asked.on('error', fail);
    asked.on('response', (response) => fail(new Error('no WebSocket upgrade: HTTP ' + response.statusCode)));
    asked.on('upgrade', (response, socket, head) => {
      let pending = head;
      let parts = [];
      // A browser that closed first leaves writes nowhere to go; they fail quietly.
      socket.on('error', () => {});
      const frame = (opcode, payload) => {
        const length = payload.length;
        const header = length < 126 ? Buffer.from([0x80 | opcode, 0x80 | length])
          : length < 65536 ? Buffer.from([0x80 | opcode, 0x80 | 126, length >> 8, length & 0xff])
          : Buffer.concat([Buffer.from([0x80 | opcode, 0x80 | 127]), (() => {
            const b = Buffer.alloc(8);
            b.writeBigUInt64BE(BigInt(length));
            return b;
          })()]);
        const mask = randomBytes(4);
        const masked = Buffer.from(payload);
        for (let i = 0; i < masked.length; ++i) masked[i] ^= mask[i & 3];
        socket.write(Buffer.concat([header, mask, masked]));
      };
      socket.on('data', (data) => {
        pending = Buffer.concat([pending, data]);
        for (;;) {
          if (pending.length < 2) return;
          let length = pending[1] & 0x7f;
          let at = 2;
          if (length === 126) {
            if (pending.length < 4) return;
            length = pending.readUInt16BE(2);
            at = 4;
          } else if (length === 127) {
            if (pending.length < 10) return;
            length = Number(pending.readBigUInt64BE(2));
            at = 10;
          }
          if (pending.length < at + length) return;
          const fin = (pending[0] & 0x80) !== 0;
          const opcode = pending[0] & 0x0f;
          const payload = pending.subarray(at, at + length);
          pending = pending.subarray(at + length);
          if (opcode === 9) frame(10, payload);
          else if (opcode === 8) socket.end();
          else if (opcode === 0 || opcode === 1) {
            parts.push(Buffer.from(payload));
            if (fin) {
              onMessage(Buffer.concat(parts).toString('utf8'));
              parts = [];
            }
          }
        }
      });
      done({
        send: (text) => frame(1, Buffer.from(text, 'utf8')),
        close: () => {
          if (!socket.destroyed) frame(8, Buffer.alloc(0));
          socket.end();
        },
      });
    });
    asked.end();
  });
}
