// Makes the textures of Quorrin's materials: tiled ground, stone, wall bricks, ship hull panels, a four-step toon
// gradient and a chrome material capture. Everything is computed from a fixed seed, so the same script always
// writes the same bytes; the PNG files beside this script are its output and are packed with the game.
// Usage: node make-textures.mjs [output folder]   (default: this script's folder)
import { writeFileSync } from 'node:fs';
import { deflateSync } from 'node:zlib';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

// --- Deterministic noise ---

// mulberry32: a small seeded generator, so that the textures never change between runs.
function random(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// Tileable value noise on a period x period lattice, smoothly interpolated; octaves add finer detail.
function valueNoise(seed, period) {
  const next = random(seed);
  const lattice = Array.from({ length: period * period }, next);
  const at = (x, y) => lattice[((y % period + period) % period) * period + ((x % period + period) % period)];
  const smooth = (t) => t * t * (3 - 2 * t);
  return (u, v) => {
    const x = u * period, y = v * period;
    const x0 = Math.floor(x), y0 = Math.floor(y);
    const fx = smooth(x - x0), fy = smooth(y - y0);
    const top = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * fx;
    const bottom = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * fx;
    return top + (bottom - top) * fy;
  };
}

function fractal(seed, period, octaves = 4) {
  const layers = Array.from({ length: octaves }, (_, i) => valueNoise(seed + i * 101, period << i));
  return (u, v) => {
    let sum = 0, weight = 0, amplitude = 1;
    for (const layer of layers) {
      sum += layer(u, v) * amplitude;
      weight += amplitude;
      amplitude *= 0.5;
    }
    return sum / weight;
  };
}

const clamp = (v) => Math.max(0, Math.min(255, Math.round(v)));
const mix = (a, b, t) => a.map((c, i) => c + (b[i] - c) * t);

// --- Images: a width x height grid of [r, g, b] from a function of the texel centre (u, v in 0..1, v down) ---

function image(width, height, shade) {
  const pixels = Buffer.alloc(width * height * 4);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const [r, g, b] = shade((x + 0.5) / width, (y + 0.5) / height, x, y);
      const i = (y * width + x) * 4;
      pixels[i] = clamp(r); pixels[i + 1] = clamp(g); pixels[i + 2] = clamp(b); pixels[i + 3] = 255;
    }
  }
  return { width, height, pixels };
}

// Ground: 8 x 8 square tiles with dark grout and a mottled surface, each tile slightly different in tone.
function groundTiles() {
  const noise = fractal(11, 8);
  const tone = random(12);
  const tones = Array.from({ length: 64 }, () => 0.85 + tone() * 0.3);
  return image(512, 512, (u, v) => {
    const tx = u * 8, ty = v * 8;
    const fx = tx - Math.floor(tx), fy = ty - Math.floor(ty);
    const grout = Math.min(fx, fy, 1 - fx, 1 - fy) < 0.03;
    if (grout) return [38, 40, 46];
    const k = tones[Math.floor(ty) * 8 + Math.floor(tx)] * (0.8 + noise(u, v) * 0.4);
    return [92 * k, 104 * k, 118 * k];
  });
}

// Stone: grey-brown fractal noise with darker veins.
function stone() {
  const noise = fractal(21, 4, 5);
  const veins = fractal(22, 3, 3);
  return image(256, 256, (u, v) => {
    const n = noise(u, v);
    const vein = Math.abs(veins(u, v) - 0.5) < 0.02 ? 0.6 : 1;
    const base = mix([96, 88, 80], [170, 160, 146], n);
    return base.map((c) => c * vein);
  });
}

// Walls: running-bond bricks, 4 courses of 2 bricks, mortar lines, per-brick colour.
function bricks() {
  const noise = fractal(31, 8);
  const tone = random(32);
  const tones = Array.from({ length: 32 }, () => tone());
  return image(256, 256, (u, v) => {
    const row = Math.floor(v * 4);
    const shifted = u * 2 + (row % 2) * 0.5;
    const col = Math.floor(shifted);
    const fx = shifted - col, fy = v * 4 - row;
    if (fx < 0.03 || fy < 0.06) return [150, 146, 138];
    const t = tones[(row * 4 + (col % 4 + 4) % 4) % 32];
    const base = mix([122, 52, 40], [168, 86, 58], t);
    return base.map((c) => c * (0.85 + noise(u, v) * 0.3));
  });
}

// Hull: light panels with dark seams and small rivets along them.
function hullPanels() {
  const noise = fractal(41, 4);
  return image(256, 256, (u, v) => {
    const px = u * 4, py = v * 2;
    const fx = px - Math.floor(px), fy = py - Math.floor(py);
    const seam = Math.min(fx, 1 - fx) * 4 < 0.05 || Math.min(fy, 1 - fy) * 2 < 0.025;
    if (seam) return [60, 64, 72];
    const rivet = (Math.min(fx, 1 - fx) * 64 < 3) && Math.abs(((py * 16) % 1) - 0.5) < 0.18;
    if (rivet) return [140, 146, 156];
    const k = 0.92 + noise(u, v) * 0.16;
    return [226 * k, 230 * k, 236 * k];
  });
}

// Toon gradient: four light steps, sampled nearest by the toon material.
function toonGradient() {
  const steps = [[40, 40, 40], [110, 110, 110], [190, 190, 190], [255, 255, 255]];
  return image(4, 1, (u, v, x) => steps[x]);
}

// Chrome material capture: a sphere lit from the top left, with a bright rim, a horizon band and the sky above.
function chromeMatcap() {
  return image(256, 256, (u, v) => {
    const x = u * 2 - 1, y = 1 - v * 2;
    const r2 = x * x + y * y;
    if (r2 > 1) return [20, 22, 26];
    const z = Math.sqrt(1 - r2);
    const sky = mix([70, 90, 120], [220, 235, 255], Math.max(0, y));
    const ground = mix([60, 50, 40], [20, 18, 16], Math.max(0, -y));
    let c = y >= -0.05 ? sky : ground;
    if (Math.abs(y + 0.05) < 0.04) c = [250, 245, 230];
    const highlight = Math.pow(Math.max(0, (-x * 0.5 + y * 0.6 + z * 0.62)), 40) * 255;
    const rim = Math.pow(1 - z, 3) * 120;
    return c.map((v2) => v2 + highlight + rim);
  });
}

// --- PNG writing: signature, IHDR (8-bit RGBA), one IDAT, IEND ---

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
function png({ width, height, pixels }) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0); ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8; ihdr[9] = 6;
  const stride = width * 4 + 1;
  const raw = Buffer.alloc(height * stride);
  for (let y = 0; y < height; y++) pixels.copy(raw, y * stride + 1, y * width * 4, (y + 1) * width * 4);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr), chunk('IDAT', deflateSync(raw, { level: 9 })), chunk('IEND', Buffer.alloc(0)),
  ]);
}

const folder = process.argv[2] ?? dirname(fileURLToPath(import.meta.url));
const textures = {
  'ground-tiles.png': groundTiles, 'stone.png': stone, 'bricks.png': bricks, 'hull-panels.png': hullPanels,
  'toon-gradient.png': toonGradient, 'chrome-matcap.png': chromeMatcap,
};
for (const [name, make] of Object.entries(textures)) {
  const bytes = png(make());
  writeFileSync(join(folder, name), bytes);
  console.log(`wrote ${join(folder, name)} (${bytes.length} bytes)`);
}
