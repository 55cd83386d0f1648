// Makes uv-test.png, the UV test texture the default material wears: an 8 x 8 grid of coloured cells labelled
// with a column letter (A to H, left to right) and a row number (1 to 8, bottom to top), so that texture
// coordinate (0, 0) shows "A1" and a mirrored or flipped mapping is obvious at a glance.
// Usage: node make-uv-test.mjs [output.png]   (default: uv-test.png beside this script)
// The output is deterministic: the same script always writes the same bytes.
import { writeFileSync } from 'node:fs';
import { deflateSync } from 'node:zlib';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const SIZE = 512;
const CELLS = 8;
const CELL = SIZE / CELLS;
const SCALE = 4; // pixels per font dot

// 3 x 5 dot glyphs, rows top first.
const GLYPHS = {
  A: ['010', '101', '111', '101', '101'], B: ['110', '101', '110', '101', '110'],
  C: ['011', '100', '100', '100', '011'], D: ['110', '101', '101', '101', '110'],
  E: ['111', '100', '110', '100', '111'], F: ['111', '100', '110', '100', '100'],
  G: ['011', '100', '101', '101', '011'], H: ['101', '101', '111', '101', '101'],
  1: ['010', '110', '010', '010', '111'], 2: ['110', '001', '010', '100', '111'],
  3: ['110', '001', '010', '001', '110'], 4: ['101', '101', '111', '001', '001'],
  5: ['111', '100', '110', '001', '110'], 6: ['011', '100', '110', '101', '010'],
  7: ['111', '001', '010', '010', '010'], 8: ['010', '101', '010', '101', '010'],
};

function hsl(h, s, l) {
  const k = (n) => (n + h * 12) % 12;
  const a = s * Math.min(l, 1 - l);
  const f = (n) => l - a * Math.max(-1, Math.min(k(n) - 3, Math.min(9 - k(n), 1)));
  return [f(0), f(8), f(4)].map((v) => Math.round(v * 255));
}

const pixels = Buffer.alloc(SIZE * SIZE * 4);
function put(x, y, [r, g, b]) {
  if (x < 0 || y < 0 || x >= SIZE || y >= SIZE) return;
  const i = (y * SIZE + x) * 4;
  pixels[i] = r; pixels[i + 1] = g; pixels[i + 2] = b; pixels[i + 3] = 255;
}

for (let row = 0; row < CELLS; row++) {        // row 0 is the top of the image, label 8
  for (let col = 0; col < CELLS; col++) {
    const label = 'ABCDEFGH'[col] + String(CELLS - row);
    const hue = (col / CELLS + row * 0.03) % 1;
    const light = (row + col) % 2 === 0 ? 0.42 : 0.58;
    const fill = hsl(hue, 0.65, light);
    const x0 = col * CELL, y0 = row * CELL;
    for (let y = 0; y < CELL; y++) {
      for (let x = 0; x < CELL; x++) {
        const border = x < 2 || y < 2 || x >= CELL - 2 || y >= CELL - 2;
        const cross = (x === CELL / 2 || y === CELL / 2) && !border;
        put(x0 + x, y0 + y, border ? [255, 255, 255] : cross ? fill.map((v) => Math.min(255, v + 40)) : fill);
      }
    }
    // The label near the cell's top-left corner, in black on a white plate.
    const plateW = label.length * 4 * SCALE + SCALE, plateH = 7 * SCALE;
    for (let y = 0; y < plateH; y++) for (let x = 0; x < plateW; x++) put(x0 + 6 + x, y0 + 6 + y, [255, 255, 255]);
    [...label].forEach((ch, n) => {
      GLYPHS[ch].forEach((bits, gy) => {
        [...bits].forEach((bit, gx) => {
          if (bit !== '1') return;
          for (let dy = 0; dy < SCALE; dy++) {
            for (let dx = 0; dx < SCALE; dx++) {
              put(x0 + 6 + SCALE + (n * 4 + gx) * SCALE + dx, y0 + 6 + SCALE + gy * SCALE + dy, [0, 0, 0]);
            }
          }
        });
      });
    });
  }
}

// PNG: signature, IHDR (8-bit RGBA), one IDAT, IEND.
const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const len = Buffer.alloc(4); len.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4); crc.writeUInt32BE(crc32(body));
  return Buffer.concat([len, body, crc]);
}
const ihdr = Buffer.alloc(13);
ihdr.writeUInt32BE(SIZE, 0); ihdr.writeUInt32BE(SIZE, 4);
ihdr[8] = 8; ihdr[9] = 6; ihdr[10] = 0; ihdr[11] = 0; ihdr[12] = 0;
const raw = Buffer.alloc(SIZE * (SIZE * 4 + 1));
for (let y = 0; y < SIZE; y++) {
  raw[y * (SIZE * 4 + 1)] = 0; // no filter
  pixels.copy(raw, y * (SIZE * 4 + 1) + 1, y * SIZE * 4, (y + 1) * SIZE * 4);
}
const png = Buffer.concat([
  Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
  chunk('IHDR', ihdr), chunk('IDAT', deflateSync(raw, { level: 9 })), chunk('IEND', Buffer.alloc(0)),
]);
const out = process.argv[2] ?? join(dirname(fileURLToPath(import.meta.url)), 'uv-test.png');
writeFileSync(out, png);
console.log(`wrote ${out} (${png.length} bytes)`);
