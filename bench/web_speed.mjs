// SPDX-License-Identifier: MIT
// The web page's speed on the photographs (not a test): from a drop to the picture on
// the screen for each photograph as a CUT file, and from a drop of its PNG to the CUT
// file the worker made, beside the native cutconv's encode. Run after building wasm:
//   node --no-experimental-fetch bench/web_speed.mjs \
//        build/wasm/web build/native/bin/cutconv [build/linux/bin/cutconv]
import { spawnSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { launch } from '../tests/web/browser.mjs';

const [webDir, ...cutconvs] = process.argv.slice(2).map((p) => resolve(p));
const photos = resolve(new URL('../../shared/photos', import.meta.url).pathname);
const folder = mkdtempSync(join(tmpdir(), 'cut-web-speed-'));
const rounds = 3;
const require = createRequire(import.meta.url);
const CutPictures = require(join(webDir, 'pictures.js'));
const nodeModule = await require(join(webDir, 'cutweb.js'))();

// The best time of a picture's decode (rows to pixels, no PNG) over a second.
function bestDecode(m, cut, pal) {
  let best = Infinity;
  for (const start = performance.now(); performance.now() - start < 1000;) {
    const begin = performance.now();
    CutPictures.decodeCut(m, cut, pal, {});
    best = Math.min(best, performance.now() - begin);
  }
  return best;
}

function seconds(command) {
  const start = process.hrtime.bigint();
  const run = spawnSync(command[0], command.slice(1));
  if (run.status !== 0) throw new Error(command.join(' ') + ': ' + run.stderr);
  return Number(process.hrtime.bigint() - start) / 1e6;
}

const browser = await launch();
try {
  await browser.open(pathToFileURL(webDir).href + '/index.html');
  await browser.until("document.body.dataset.ready === 'true'", 'the module');
  // The time from the drop to the frame after the picture's name changed.
  await browser.evaluate(`(() => {
    window.timings = [];
    document.addEventListener('drop', () => { window.droppedAt = performance.now(); }, true);
    new MutationObserver(() => requestAnimationFrame(() => window.timings.push(performance.now() - window.droppedAt)))
      .observe(document.getElementById('info-name'), { childList: true, characterData: true, subtree: true });
  })()`);
  const shown = () => browser.evaluate('window.timings.length');
  const rows = [];
  for (const name of readdirSync(photos).filter((n) => n.endsWith('.png')).sort()) {
    const stem = name.replace(/\.png$/, '');
    const png = join(folder, name);
    copyFileSync(join(photos, name), png);
    const native = cutconvs.map((tool) => Math.min(...Array.from({ length: rounds },
      () => seconds([tool, 'encode', '-f', png]))));
    const show = [];
    const convert = [];
    for (let i = 0; i < rounds; ++i) {
      let before = await shown();
      await browser.drop([join(folder, stem + '.cut'), join(folder, stem + '.PAL')]);
      await browser.until(`window.timings.length > ${before}`, 'the picture');
      show.push(await browser.evaluate('window.timings[window.timings.length - 1]'));
      before = await shown();
      await browser.drop([png]);
      await browser.until(`window.timings.length > ${before}`, 'the conversion', 120000);
      convert.push(await browser.evaluate('window.timings[window.timings.length - 1]'));
    }
    const cut = readFileSync(join(folder, stem + '.cut'));
    const pal = readFileSync(join(folder, stem + '.PAL'));
    const inNode = bestDecode(nodeModule, cut, pal);
    const inPage = await browser.evaluate(`(async () => {
      const m = await CutWeb();
      const bytes = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
      const cut = bytes('${cut.toString('base64')}'), pal = bytes('${pal.toString('base64')}');
      return (${bestDecode.toString()})(m, cut, pal);
    })()`);
    rows.push({ stem, show: Math.min(...show), convert: Math.min(...convert), native, inNode, inPage });
  }
  const tools = cutconvs.map((t) => t.split('/').slice(-3, -2)[0]);
  console.log(`| photograph | decode in the page | decode under node | drop to pixels (CUT) | drop to .cut (PNG, worker) | ${tools.map((t) => `cutconv encode (${t})`).join(' | ')} |`);
  console.log(`|---|---|---|---|---|${tools.map(() => '---|').join('')}`);
  for (const r of rows) {
    console.log(`| ${r.stem} | ${r.inPage.toFixed(1)} ms | ${r.inNode.toFixed(1)} ms | ${r.show.toFixed(0)} ms | ${r.convert.toFixed(0)} ms | ${r.native.map((n) => n.toFixed(0) + ' ms').join(' | ')} |`);
  }
} finally {
  await browser.close();
  rmSync(folder, { recursive: true, force: true });
}
