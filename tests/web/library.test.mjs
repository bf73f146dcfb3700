// SPDX-License-Identifier: MIT
// The WebAssembly build against the native cutconv: for the same files, the same PNG
// bytes out of decode and the same CUT and palette bytes out of encode, or nothing
// from both.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  CutPictures, loadModule, pictures, corpusPictures, tempFolder, removeFolder,
  cutconvDecode, cutconvEncode, pngInputs, cutconvs,
} from './fixtures.mjs';

const m = await loadModule();

function sameBytes(actual, expected, what) {
  if (expected === null) {
    assert.equal(actual, null, `${what}: cutconv writes nothing, the page wrote ${actual && actual.length} bytes`);
    return;
  }
  assert.notEqual(actual, null, `${what}: cutconv writes ${expected.length} bytes, the page nothing`);
  assert.ok(Buffer.from(actual).equals(expected), `${what}: ${actual.length} bytes differ from cutconv's ${expected.length}`);
}

test('there are cutconv programs to compare with', () => {
  assert.ok(cutconvs.length > 0, 'CUTCONV_PEERS names none');
});

for (const cutconv of cutconvs) {
  for (const [set, list] of [['fixtures', () => [...pictures().sound, ...pictures().damaged]],
                             ['corpus', corpusPictures]]) {
    for (const salvage of [false, true]) {
      test(`decode of the ${set}${salvage ? ' with salvage' : ''} writes the PNG bytes of ${cutconv}`, () => {
        const folder = tempFolder();
        try {
          const cases = list();
          const { pngs } = cutconvDecode(folder, cases, salvage, cutconv);
          for (const [name, cut, pal] of cases) {
            const shown = CutPictures.decodeCut(m, cut, pal, { salvage, png: true });
            sameBytes(shown.png, pngs.get(name), name);
          }
        } finally {
          removeFolder(folder);
        }
      });
    }
  }

  test(`encode of PNGs and the photographs writes the CUT and palette bytes of ${cutconv}`, () => {
    const folder = tempFolder();
    try {
      const inputs = pngInputs({ photos: true });
      const { out } = cutconvEncode(folder, inputs, cutconv);
      for (const [name, png] of inputs) {
        const made = CutPictures.encodePng(m, png);
        const expected = out.get(name);
        if (expected === null) {
          assert.notEqual(made.error, '', `${name}: cutconv refuses it, the page converted it`);
          continue;
        }
        assert.equal(made.error, '', name);
        assert.equal(made.quantised, name.endsWith('-2048'), `${name}: quantised or not`);
        sameBytes(made.cut, expected.cut, name + '.cut');
        sameBytes(made.pal, expected.pal, name + '.PAL');
      }
    } finally {
      removeFolder(folder);
    }
  });
}

test('a damaged picture says its row and the library\'s reason', () => {
  const cases = new Map(pictures().damaged.map(([name, cut, pal]) => [name, { cut, pal }]));
  const table = [
    ['bad-header', null, 'not a CUT file (bad header)'],
    ['ends-in-length', 1, 'row 1: the file ends in this row'],
    ['ends-in-data', 1, 'row 1: the file ends in this row'],
    ['empty-row', 1, 'row 1: the row has a length of 0'],
    ['no-end-marker', 1, 'row 1: the row has no end marker'],
    ['past-data', 2, "row 2: a packet runs past the row's data"],
    ['past-width', 1, "row 1: the row's packets run past its width"],
  ];
  for (const [name, row, words] of table) {
    const { cut, pal } = cases.get(name);
    const shown = CutPictures.decodeCut(m, cut, pal, {});
    if (row === null) {
      assert.equal(shown.error, words, name);
    } else {
      assert.equal(shown.damage.row, row, name);
      assert.equal(shown.damage.text, words, name);
    }
  }
});

test('a picture too large for a canvas has no pixels, and still its PNG', () => {
  const [[, cut]] = corpusPictures().filter(([name]) => name === 'load-7024438755a20d2899fba6ea246d4c08986b18b3');
  const shown = CutPictures.decodeCut(m, cut, null, { salvage: true, png: true });
  assert.deepEqual([shown.width, shown.height, shown.tooLarge, shown.pixels.length], [65030, 9220, true, 0]);
  assert.notEqual(shown.png, null);
  const small = CutPictures.decodeCut(m, pictures().sound[0][1], null, {});
  assert.deepEqual([small.tooLarge, small.pixels.length], [false, 8]);
});

test('palette states: sound, short, damaged and missing, the last two in grey', () => {
  const byName = new Map(pictures().sound.map(([name, cut, pal]) => [name, { cut, pal }]));
  for (const [name, state] of [['literal', 'sound'], ['short-palette', 'short'], ['tiny-palette', 'damaged'],
                               ['not-a-palette', 'damaged'], ['other-kind', 'damaged'], ['no-palette', 'missing']]) {
    const { cut, pal } = byName.get(name);
    const shown = CutPictures.decodeCut(m, cut, pal, {});
    assert.equal(shown.palette.state, state, name);
    if (state === 'damaged' || state === 'missing') assert.deepEqual([...shown.rgb.subarray(3 * 77, 3 * 78)], [77, 77, 77], name);
  }
});

test('names: the palette beside a CUT file, in any case of its extension', () => {
  const table = [
    [['a.cut', 'a.PAL', 'a.pal'], 'a.cut', 'a.PAL'],
    [['a.cut', 'a.pal', 'a.Pal'], 'a.cut', 'a.Pal'],
    [['d/a.cut', 'a.PAL', 'd/a.pAl'], 'd/a.cut', 'd/a.pAl'],
    [['a.cut', 'A.PAL'], 'a.cut', null],
    [['a.b.cut', 'a.b.pal', 'a.pal'], 'a.b.cut', 'a.b.pal'],
    [['x', 'x.PAL'], 'x', 'x.PAL'],
    [['a.cut', '.PAL', 'b.PAL'], 'a.cut', null],
  ];
  for (const [paths, cut, palette] of table) {
    assert.equal(CutPictures.paletteFor(cut, paths), palette, paths.join(' '));
  }
  assert.deepEqual(CutPictures.sortPaths(['p.PNG', 'a.cut', 'a.pal', 'b.Cut']),
                   { cuts: [{ path: 'a.cut', palette: 'a.pal' }, { path: 'b.Cut', palette: null }], pngs: ['p.PNG'] });
});
