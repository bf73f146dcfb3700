// SPDX-License-Identifier: MIT
// The page in Debian's headless Chromium, opened from disk and from a local server:
// files through the file input and a folder through a real drop, the canvas against
// cutconv's PNG read here, the downloaded PNGs, zip and converted files against
// cutconv's bytes, the damage in words, and no request beyond the page's own files.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, writeFileSync, readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join, extname } from 'node:path';
import { pathToFileURL } from 'node:url';
import { launch } from './browser.mjs';
import { readPng } from './png_read.mjs';
import {
  webDir, sourceDir, photosDir, pictures, tempFolder, removeFolder, cutconvDecode, cutconvEncode,
} from './fixtures.mjs';

// A photograph quantised in the page's worker, when the machine has them.
const photo = photosDir && existsSync(join(photosDir, 'chelsea-2048.png')) ? join(photosDir, 'chelsea-2048.png') : null;

function serve(root) {
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };
  const server = createServer((request, response) => {
    try {
      const path = decodeURIComponent(new URL(request.url, 'http://here').pathname);
      const body = readFileSync(join(root, path));
      response.writeHead(200, { 'content-type': types[extname(path)] || 'application/octet-stream' });
      response.end(body);
    } catch {
      response.writeHead(404);
      response.end();
    }
  });
  return new Promise((done) => server.listen(0, '127.0.0.1', () => done(server)));
}

// The files the page opens, and what cutconv makes of them.
function prepare(folder) {
  const { sound, damaged } = pictures();
  const pick = (list, name) => list.find(([n]) => n === name);
  const [, noiseCut, warm] = pick(sound, 'wide-noise');
  const [, greyCut] = pick(sound, 'no-palette');
  const [, brokenCut] = pick(damaged, 'ends-in-data');
  mkdirSync(join(folder, 'pair'));
  writeFileSync(join(folder, 'pair/sunset.cut'), noiseCut);
  writeFileSync(join(folder, 'pair/sunset.PAL'), warm);
  writeFileSync(join(folder, 'pair/lone.cut'), noiseCut);
  writeFileSync(join(folder, 'pair/lone.PAL'), warm);
  mkdirSync(join(folder, 'disk/sub'), { recursive: true });
  writeFileSync(join(folder, 'disk/a.cut'), pick(sound, 'runs')[1]);
  writeFileSync(join(folder, 'disk/a.pal'), warm);
  writeFileSync(join(folder, 'disk/sub/grey.cut'), greyCut);
  writeFileSync(join(folder, 'disk/broken.cut'), brokenCut);
  writeFileSync(join(folder, 'disk/broken.PAL'), warm);
  writeFileSync(join(folder, 'disk/notes.txt'), 'not a picture\n');
  mkdirSync(join(folder, 'png'));
  const png = readFileSync(join(sourceDir, 'tests/fuzz/corpus/encode/palette4'));
  writeFileSync(join(folder, 'png/drawing.png'), png);
  const shade = readFileSync(join(sourceDir, 'tests/fuzz/corpus/encode/rgb16'));
  writeFileSync(join(folder, 'png/shade.png'), shade);

  const reference = join(folder, 'reference');
  mkdirSync(reference);
  const cases = [['sunset', noiseCut, warm], ['a', pick(sound, 'runs')[1], warm], ['grey', greyCut, null],
                 ['broken', brokenCut, warm]];
  const plain = cutconvDecode(reference, cases, false).pngs;
  const salvaged = cutconvDecode(reference, cases, true).pngs;
  const toEncode = [['drawing', png], ['shade', shade]];
  if (photo) toEncode.push(['chelsea-2048', readFileSync(photo)]);
  const encoded = cutconvEncode(reference, toEncode).out;
  assert.equal(plain.get('broken'), null, 'cutconv writes no PNG of a damaged file without --salvage');
  return { plain, salvaged, encoded };
}

async function canvasPixels(browser) {
  const value = await browser.evaluate(`(() => {
    const c = document.getElementById('picture');
    if (c.hidden) return null;
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let s = '';
    for (let i = 0; i < d.length; i += 8192) s += String.fromCharCode(...d.subarray(i, i + 8192));
    return { width: c.width, height: c.height, rgba: btoa(s) };
  })()`);
  if (value === null) return null;
  return { ...value, rgba: Buffer.from(value.rgba, 'base64') };
}

async function assertCanvasShows(browser, png, what) {
  const shown = await canvasPixels(browser);
  assert.notEqual(shown, null, `${what}: no picture on the canvas`);
  const expected = readPng(png);
  assert.deepEqual([shown.width, shown.height], [expected.width, expected.height], what);
  assert.ok(shown.rgba.equals(expected.rgba), `${what}: the canvas differs from cutconv's PNG`);
}

const text = (browser, id) => browser.evaluate(`document.getElementById('${id}').textContent`);
const choose = (browser, name) => browser.evaluate(
  `[...document.querySelectorAll('#pictures button')].find((b) => b.textContent === '${name}').click()`);

// The names and bytes in a zip, read by Python's zipfile, which also checks each CRC.
function unzip(bytes, folder) {
  const path = join(folder, 'download.zip');
  writeFileSync(path, bytes);
  const run = spawnSync('python3', ['-c', `
import base64, json, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
print(json.dumps({i.filename: base64.b64encode(z.read(i)).decode() for i in z.infolist()}))`, path],
  { encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
  return new Map(Object.entries(JSON.parse(run.stdout)).map(([n, b]) => [n, Buffer.from(b, 'base64')]));
}

for (const origin of ['file', 'server']) {
  test(`the page opened from ${origin === 'file' ? 'disk' : 'a local server'}`, async () => {
    const folder = tempFolder();
    const server = origin === 'server' ? await serve(webDir) : null;
    const browser = await launch();
    try {
      const { plain, salvaged, encoded } = prepare(folder);
      const base = server ? `http://127.0.0.1:${server.address().port}/` : pathToFileURL(webDir).href + '/';
      await browser.open(base + 'index.html');
      await browser.until("document.body.dataset.ready === 'true'", 'the module to start');

      // A CUT file and its palette through the file input.
      await browser.setFiles('#open-files', [join(folder, 'pair/sunset.cut'), join(folder, 'pair/sunset.PAL')]);
      await browser.until("document.getElementById('info-name').textContent === 'sunset.cut'", 'sunset.cut');
      assert.equal(await text(browser, 'info-size'), '300 × 4 pixels');
      assert.equal(await text(browser, 'info-palette'), 'sound (sunset.PAL)');
      await assertCanvasShows(browser, plain.get('sunset'), 'sunset.cut');
      // Square, sharp pixels at integer steps.
      assert.equal(await browser.evaluate("getComputedStyle(document.getElementById('picture')).imageRendering"), 'pixelated');
      await browser.evaluate("document.getElementById('zoom-1').click(); document.getElementById('zoom-in').click(); document.getElementById('zoom-in').click()");
      assert.equal(await browser.evaluate("document.getElementById('picture').style.width"), '900px');
      assert.equal(await text(browser, 'zoom-level'), '3×');
      const saved = await browser.download("document.getElementById('save-png').click()");
      assert.equal(saved.name, 'sunset.png');
      assert.ok(saved.bytes.equals(plain.get('sunset')), 'the saved PNG differs from cutconv\'s');

      // A folder through a real drop: a palette in lower case, one in a subfolder
      // missing, a damaged file.
      await browser.drop([join(folder, 'disk')]);
      await browser.until("document.querySelectorAll('#pictures li').length === 5", 'the folder\'s four files');
      await choose(browser, 'a.cut');
      assert.equal(await text(browser, 'info-palette'), 'sound (a.pal)');
      await assertCanvasShows(browser, plain.get('a'), 'disk/a.cut');
      await choose(browser, 'grey.cut');
      assert.match(await text(browser, 'info-palette'), /^missing: .*grey/);
      await assertCanvasShows(browser, plain.get('grey'), 'disk/sub/grey.cut');
      await choose(browser, 'notes.txt');
      assert.equal(await text(browser, 'message'), 'notes.txt: not a CUT file (bad header).');
      await choose(browser, 'broken.cut');
      assert.equal(await text(browser, 'info-damage'), 'row 1: the file ends in this row');
      assert.match(await text(browser, 'message'), /row 1: the file ends in this row/);
      assert.equal(await canvasPixels(browser), null, 'a damaged file shows words, not a canvas');
      assert.equal(await browser.evaluate("document.getElementById('save-png').disabled"), true);
      await browser.evaluate("document.getElementById('salvage').click()");
      await assertCanvasShows(browser, salvaged.get('broken'), 'broken.cut, rows before the damage');
      const kept = await browser.download("document.getElementById('save-png').click()");
      assert.ok(kept.bytes.equals(salvaged.get('broken')), 'the salvaged PNG differs from cutconv --salvage');

      // Everything at once, in a zip that keeps the folders.
      const zip = await browser.download("document.getElementById('save-all').click()");
      assert.equal(zip.name, 'cut-pictures.zip');
      assert.match(await text(browser, 'status'), /left out, being damaged: notes\.txt\.$/);
      const files = unzip(zip.bytes, folder);
      assert.deepEqual([...files.keys()], ['sunset.png', 'disk/a.png', 'disk/broken.png', 'disk/sub/grey.png']);
      for (const [name, bytes] of files) {
        const stem = name.replace(/^.*\//, '').replace(/\.png$/, '');
        assert.ok(bytes.equals(salvaged.get(stem)), `${name} in the zip differs from cutconv's`);
      }

      // A PNG dropped becomes a CUT file and its palette, converted in the worker; a
      // photograph is quantised there, with the page showing its progress meanwhile.
      const conversions = [[['drawing', 'shade'], [join(folder, 'png/drawing.png'), join(folder, 'png/shade.png')]]];
      if (photo && origin === 'file') conversions.push([['chelsea-2048'], [photo]]);
      for (const [stems, paths] of conversions) {
        // Every text the progress line shows, kept as it changes.
        await browser.evaluate(`window.progressTexts = [];
          new MutationObserver(() => window.progressTexts.push(document.getElementById('progress-text').textContent))
            .observe(document.getElementById('progress-text'), { childList: true, characterData: true, subtree: true })`);
        await browser.drop(paths);
        const names = JSON.stringify(stems.map((stem) => stem + '.cut'));
        await browser.until(`${names}.every((name) => [...document.querySelectorAll('#pictures button')]
                               .some((b) => b.textContent === name))`, `the conversion of ${stems}`, 120000);
        const progress = await browser.evaluate('window.progressTexts');
        for (const stem of stems) {
          assert.ok(progress.some((t) => t.includes(`Converting ${stem}.png`)), `no progress shown for ${stem}`);
          await choose(browser, stem + '.cut');
          const cut = await browser.download("document.getElementById('save-cut').click()");
          const pal = await browser.download("document.getElementById('save-pal').click()");
          assert.deepEqual([cut.name, pal.name], [`${stem}.cut`, `${stem}.PAL`]);
          assert.ok(cut.bytes.equals(encoded.get(stem).cut), `the converted ${stem}.cut differs from cutconv encode's`);
          assert.ok(pal.bytes.equals(encoded.get(stem).pal), `the converted ${stem}.PAL differs from cutconv encode's`);
        }
        if (stems[0] === 'chelsea-2048') {
          for (const step of ['choosing 256 colours', 'mapping the pixels']) {
            assert.ok(progress.some((t) => t.includes(step)), `the quantiser's progress never said "${step}"`);
          }
        }
      }

      // A CUT file alone, then its palette: the picture takes it.
      await browser.setFiles('#open-files', [join(folder, 'pair/lone.cut')]);
      await browser.until("document.getElementById('info-name').textContent === 'lone.cut'", 'lone.cut');
      assert.match(await text(browser, 'info-palette'), /^missing/);
      await browser.setFiles('#open-files', [join(folder, 'pair/lone.PAL')]);
      await browser.until("document.getElementById('info-palette').textContent === 'sound (lone.PAL)'", 'its palette');
      await assertCanvasShows(browser, plain.get('sunset'), 'lone.cut with its palette');

      // Every control is reached with the keyboard.
      const reached = new Set();
      for (let i = 0; i < 20; ++i) {
        for (const type of ['keyDown', 'keyUp']) {
          await browser.send('Input.dispatchKeyEvent', { type, key: 'Tab', code: 'Tab', windowsVirtualKeyCode: 9 });
        }
        reached.add(await browser.evaluate('document.activeElement.id || document.activeElement.textContent'));
      }
      for (const id of ['open-files', 'open-folder', 'zoom-in', 'zoom-fit', 'salvage', 'save-png', 'save-all', 'stage']) {
        assert.ok(reached.has(id), `Tab never reaches #${id} (it reached ${[...reached].join(', ')})`);
      }

      if (origin === 'file' && process.env.CUT_WEB_SCREENSHOT) {
        await choose(browser, photo ? 'chelsea-2048.cut' : 'sunset.cut');
        await browser.evaluate("document.getElementById('zoom-fit').click()");
        writeFileSync(process.env.CUT_WEB_SCREENSHOT, await browser.screenshot());
      }

      const own = (url) => url.startsWith(base) || url.startsWith('blob:') || url.startsWith('data:');
      const strangers = browser.requests.filter((url) => !own(url));
      assert.deepEqual(strangers, [], 'requests beyond the page\'s own files');
    } finally {
      await browser.close();
      if (server) server.close();
      removeFolder(folder);
    }
  });
}
