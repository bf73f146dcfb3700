// SPDX-License-Identifier: MIT
// The page's way into the WebAssembly module, and cutconv's rules for names: which
// .PAL goes with a CUT file, what an encode's outputs are called. One function that
// installs itself, so that the worker, which may load no file of its own when the page
// is opened from disk, gets the same code from the page as text.
function cutPicturesInstall(root) {
  'use strict';

  const PALETTE_STATES = ['sound', 'short', 'damaged', 'missing'];

  // Copies each array into the module's memory, calls use with their addresses, frees.
  function withBytes(m, arrays, use) {
    const addresses = arrays.map((bytes) => {
      if (bytes === null) return 0;
      const at = m._malloc(Math.max(bytes.length, 1));
      if (at === 0) throw new Error('out of memory');
      m.HEAPU8.set(bytes, at);
      return at;
    });
    try {
      return use(addresses);
    } finally {
      for (const at of addresses) if (at !== 0) m._free(at);
    }
  }

  function bytesOf(m, r, which) {
    const at = m._cutWebBytes(r, which);
    return m.HEAPU8.slice(at, at + m._cutWebSize(r, which));
  }

  function read(m, r, body) {
    try {
      return body();
    } finally {
      m._cutWebFree(r);
    }
  }

  // A CUT file and its palette file's bytes (null: none) as cutconv decode sees them;
  // png: also the PNG it writes (null when it writes none).
  function decodeCut(m, cut, palette, options) {
    const salvage = options && options.salvage ? 1 : 0;
    const png = options && options.png ? 1 : 0;
    return withBytes(m, [cut, palette], ([c, p]) => {
      const r = m._cutWebDecode(c, cut.length, p, palette === null ? 0 : palette.length,
                                salvage, png);
      return read(m, r, () => ({
        error: m.UTF8ToString(m._cutWebText(r, 0)),
        width: m._cutWebNumber(r, 0),
        height: m._cutWebNumber(r, 1),
        pixels: bytesOf(m, r, 0),
        tooLarge: m._cutWebNumber(r, 6) !== 0,
        rgb: bytesOf(m, r, 1),
        palette: {
          state: PALETTE_STATES[m._cutWebNumber(r, 2)],
          problem: m.UTF8ToString(m._cutWebText(r, 2)),
        },
        damage: m._cutWebNumber(r, 3) === 0 ? null : {
          row: m._cutWebNumber(r, 4),
          text: m.UTF8ToString(m._cutWebText(r, 1)),
        },
        png: png && m._cutWebSize(r, 2) > 0 ? bytesOf(m, r, 2) : null,
      }));
    });
  }

  // A PNG file's bytes to the CUT file and palette file cutconv encode writes (with
  // --no-dither when options.dither is false).
  function encodePng(m, png, options) {
    const dither = options && options.dither === false ? 0 : 1;
    return withBytes(m, [png], ([p]) => {
      const r = m._cutWebEncode(p, png.length, dither);
      return read(m, r, () => ({
        error: m.UTF8ToString(m._cutWebText(r, 0)),
        width: m._cutWebNumber(r, 0),
        height: m._cutWebNumber(r, 1),
        quantised: m._cutWebNumber(r, 5) !== 0,
        cut: bytesOf(m, r, 3),
        pal: bytesOf(m, r, 4),
      }));
    });
  }

  // ---- Names, as cutconv takes them apart -------------------------------------------

  function folderOf(path) {
    const slash = path.lastIndexOf('/');
    return slash < 0 ? '' : path.slice(0, slash + 1);
  }
  function nameOf(path) {
    return path.slice(folderOf(path).length);
  }
  // The name without its extension: up to the last dot, if there is one.
  function stemOf(name) {
    const dot = name.lastIndexOf('.');
    return dot < 0 ? name : name.slice(0, dot);
  }
  function extensionOf(name) {
    const dot = name.lastIndexOf('.');
    return dot < 0 ? '' : name.slice(dot + 1).toUpperCase();
  }
  function withExtension(path, extension) {
    return folderOf(path) + stemOf(nameOf(path)) + extension;
  }

  // The palette of a CUT file among the paths of its folder: STEM.PAL itself, else any
  // other spelling of the extension (STEM.pal, STEM.Pal), the first in byte order, in
  // which STEM.PAL comes first of them all.
  function paletteFor(cutPath, paths) {
    const folder = folderOf(cutPath);
    const wanted = stemOf(nameOf(cutPath)) + '.PAL';
    const found = paths
      .filter((p) => folderOf(p) === folder)
      .filter((p) => {
        const name = nameOf(p);
        return name.length > 4 && name.slice(0, -4) + name.slice(-4).toUpperCase() === wanted;
      })
      .sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
    return found.length > 0 ? found[0] : null;
  }

  // Sorts opened paths into CUT files (with their palettes), PNGs to convert and the
  // rest. Any file not a palette or PNG is taken for a CUT file, as cutconv takes what
  // it is given: its header says whether it is one.
  function sortPaths(paths) {
    const cuts = [];
    const pngs = [];
    for (const path of paths) {
      const extension = extensionOf(nameOf(path));
      if (extension === 'PAL') continue;
      if (extension === 'PNG') pngs.push(path);
      else cuts.push({ path, palette: paletteFor(path, paths) });
    }
    return { cuts, pngs };
  }

  root.CutPictures = {
    decodeCut, encodePng, paletteFor, sortPaths, withExtension, nameOf, PALETTE_STATES,
  };
}
cutPicturesInstall(typeof self !== 'undefined' ? self : globalThis);
if (typeof module === 'object') module.exports = globalThis.CutPictures;
