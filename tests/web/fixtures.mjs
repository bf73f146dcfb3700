// SPDX-License-Identifier: MIT
// CUT and palette file bytes for the web tests, built here rather than by the code
// under test, and the tools that run the module and cutconv on them.
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, existsSync, writeFileSync, readdirSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const webDir = process.env.CUT_WEB_DIR;
// The builds' cutconv programs whose bytes the page's must equal.
export const cutconvs = (process.env.CUTCONV_PEERS || '').split(':').filter((p) => p !== '');
export const sourceDir = process.env.CUT_SOURCE_DIR;
export const photosDir = process.env.CUT_PHOTOS_DIR;

const require = createRequire(import.meta.url);
export const CutPictures = require(join(webDir, 'pictures.js'));
export const loadModule = () => require(join(webDir, 'cutweb.js'))();

const u16 = (v) => [v & 0xff, v >> 8];

// A CUT file of the given header words and packed rows (each without its length word).
export function cutFile(width, height, rows, reserved = 0) {
  const out = [...u16(width), ...u16(height), ...u16(reserved)];
  for (const row of rows) out.push(...u16(row.length), ...row);
  return Buffer.from(out);
}

// A row as literals of at most 126 pixels, then the end marker.
export function literalRow(pixels) {
  const out = [];
  for (let at = 0; at < pixels.length; at += 126) {
    const n = Math.min(126, pixels.length - at);
    out.push(n, ...pixels.slice(at, at + n));
  }
  out.push(0);
  return out;
}

// A row of runs: [count, value] pairs, then the end marker.
export function runRow(runs) {
  return [...runs.flatMap(([n, v]) => [0x80 | n, v]), 0];
}

// A 2048-byte palette file whose entry i is colour(i) = [r, g, b].
export function paletteFile(colour) {
  const out = [0x41, 0x48, 0xe3, 0, 0, 0, 0x0a, 0, 0, 0, 0, 0, 0xff, 0, 0xff, 0, 0xff, 0, 0xff, 0];
  while (out.length < 40) out.push(0);
  for (let i = 0; i < 256; ++i) {
    if (out.length % 512 > 505) while (out.length % 512 !== 0) out.push(0);
    for (const c of colour(i)) out.push(c, 0);
  }
  while (out.length < 2048) out.push(0);
  return Buffer.from(out);
}

export function noise(count, seed) {
  const out = [];
  let x = (seed * 2654435761 + 1) >>> 0;
  for (let i = 0; i < count; ++i) {
    x ^= x << 13; x >>>= 0;
    x ^= x >>> 17;
    x ^= x << 5; x >>>= 0;
    out.push(x >>> 24);
  }
  return out;
}

const warm = paletteFile((i) => [i, (i * 7) & 0xff, 255 - i]);

// Pictures: a name, the CUT bytes, the palette's bytes (null: none beside it).
export function pictures() {
  const wide = noise(300, 1);
  const sound = [
    ['literal', cutFile(4, 2, [literalRow([1, 2, 3, 4]), literalRow([5, 6, 7, 8])]), warm],
    ['runs', cutFile(8, 3, [runRow([[8, 9]]), runRow([[3, 1], [5, 2]]), runRow([[8, 200]])]), warm],
    ['wide-noise', cutFile(300, 4, [0, 1, 2, 3].map((s) => literalRow(noise(300, s + 2)))), warm],
    ['short-row', cutFile(6, 2, [literalRow([1, 2, 3, 4, 5, 6]), literalRow([9, 9])]), warm],
    ['one-pixel', cutFile(1, 1, [literalRow([77])]), warm],
    ['no-palette', cutFile(4, 1, [literalRow([0, 64, 128, 255])]), null],
    ['short-palette', cutFile(4, 1, [literalRow([0, 1, 100, 200])]), warm.subarray(0, 700)],
    ['tiny-palette', cutFile(4, 1, [literalRow([0, 1, 2, 3])]), warm.subarray(0, 5)],
    ['not-a-palette', cutFile(4, 1, [literalRow([0, 1, 2, 3])]), Buffer.from('not a palette at all')],
    ['other-kind', cutFile(4, 1, [literalRow([5, 1, 2, 3])]),
     Buffer.concat([warm.subarray(0, 6), Buffer.from([11]), warm.subarray(7)])],
    ['trailing-bytes', Buffer.concat([cutFile(2, 1, [literalRow([1, 2])]), Buffer.from([1, 2, 3])]), warm],
    ['wide-literal', cutFile(300, 1, [literalRow(wide)]), warm],
  ];
  // Each damage, in the first row and in a later one.
  const good = literalRow([1, 2, 3, 4]);
  const damaged = [
    ['bad-header', cutFile(0, 2, [good, good]), warm],
    ['reserved-word', cutFile(4, 2, [good, good], 1), warm],
    ['header-only', Buffer.from([4, 0]), warm],
    ['ends-in-length', Buffer.concat([cutFile(4, 3, [good]), Buffer.from([5])]), warm],
    ['ends-in-data', cutFile(4, 2, [good, good]).subarray(0, 6 + 7 + 4), warm],
    ['empty-row', cutFile(4, 3, [good, [], good]), warm],
    ['empty-first-row', cutFile(4, 2, [[], good]), warm],
    ['no-end-marker', cutFile(4, 2, [good, [4, 1, 2, 3, 4, 7]]), warm],
    ['past-data', cutFile(4, 3, [good, good, [0x82, 0]]), null],
    ['past-width', cutFile(4, 2, [good, runRow([[5, 1]])]), warm],
    ['past-width-first', cutFile(4, 2, [literalRow([1, 2, 3, 4, 5]), good]), warm],
  ];
  return { sound, damaged };
}

// The corpus' files, each as a CUT file without a palette, and its palettes beside a
// sound picture.
export function corpusPictures() {
  const corpus = join(sourceDir, 'tests/fuzz/corpus');
  const out = [];
  for (const folder of ['load', 'decode', 'info']) {
    for (const name of readdirSync(join(corpus, folder))) {
      out.push([`${folder}-${name}`, readFileSync(join(corpus, folder, name)), null]);
    }
  }
  const cut = cutFile(16, 16, Array.from({ length: 16 }, (_, y) => literalRow(noise(16, y))));
  for (const name of readdirSync(join(corpus, 'palette'))) {
    out.push([`palette-${name}`, cut, readFileSync(join(corpus, 'palette', name))]);
  }
  return out;
}

export function tempFolder() {
  return mkdtempSync(join(tmpdir(), 'cut-web-test-'));
}

export function removeFolder(folder) {
  rmSync(folder, { recursive: true, force: true });
}

// cutconv decode of each picture into folder (NAME.cut beside NAME.PAL): NAME's PNG
// bytes, or null where cutconv writes none.
export function cutconvDecode(folder, list, salvage, cutconv = cutconvs[0]) {
  const inputs = [];
  for (const [name, cut, pal] of list) {
    writeFileSync(join(folder, name + '.cut'), cut);
    if (pal !== null) writeFileSync(join(folder, name + '.PAL'), pal);
    inputs.push(join(folder, name + '.cut'));
  }
  const out = join(folder, salvage ? 'salvaged' : 'plain');
  rmSync(out, { recursive: true, force: true });
  mkdirSync(out);
  const run = spawnSync(cutconv, ['decode', ...(salvage ? ['--salvage'] : []), '-o', out, ...inputs],
                        { encoding: 'utf8' });
  if (run.error) throw run.error;
  const pngs = new Map();
  for (const [name] of list) {
    const png = join(out, name + '.png');
    pngs.set(name, existsSync(png) ? readFileSync(png) : null);
  }
  return { pngs, stderr: run.stderr };
}

// cutconv encode of PNG files: NAME's { cut, pal }, or null where it writes none.
export function cutconvEncode(folder, list, cutconv = cutconvs[0]) {
  const inputs = [];
  for (const [name, png] of list) {
    writeFileSync(join(folder, name + '.png'), png);
    inputs.push(join(folder, name + '.png'));
  }
  for (const [name] of list) {
    for (const made of ['.cut', '.PAL']) rmSync(join(folder, name + made), { force: true });
  }
  const run = spawnSync(cutconv, ['encode', ...inputs], { encoding: 'utf8' });
  if (run.error) throw run.error;
  const out = new Map();
  for (const [name] of list) {
    const cut = join(folder, name + '.cut');
    out.set(name, existsSync(cut) ? { cut: readFileSync(cut), pal: readFileSync(join(folder, name + '.PAL')) } : null);
  }
  return { out, stderr: run.stderr };
}

// The PNGs of the corpus and the photographs, to encode.
export function pngInputs({ photos }) {
  const out = [];
  const corpus = join(sourceDir, 'tests/fuzz/corpus/encode');
  for (const name of readdirSync(corpus)) out.push([name, readFileSync(join(corpus, name))]);
  if (photos && photosDir && existsSync(photosDir)) {
    for (const name of readdirSync(photosDir).filter((n) => n.endsWith('.png'))) {
      out.push([name.replace(/\.png$/, ''), readFileSync(join(photosDir, name))]);
    }
  }
  return out;
}
