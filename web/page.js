// SPDX-License-Identifier: MIT
// The page: opening files and folders, showing a picture, its palette and what is wrong
// with it, saving PNGs, and converting PNGs back in a worker.
(function () {
  'use strict';

  const $ = (id) => document.getElementById(id);
  const status = $('status');
  const stage = $('stage');
  const canvas = $('picture');
  const message = $('message');
  const list = $('pictures');

  // Each entry: { name, path, cut, pal (bytes or null), palName, png: source PNG name
  // for a converted one, shown: decodeCut's result }.
  const pictures = [];
  let current = null;
  let zoom = 0; // 0: fit to the window
  let wasm = null;
  const ready = CutWeb().then((m) => {
    wasm = m;
    document.body.dataset.ready = 'true';
  });

  function say(text, isError) {
    status.textContent = text;
    status.classList.toggle('error', Boolean(isError));
  }

  function download(name, bytes, type) {
    const url = URL.createObjectURL(new Blob([bytes], { type }));
    const a = document.createElement('a');
    a.href = url;
    a.download = name;
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  function bytesOf(file) {
    return file.arrayBuffer().then((buffer) => new Uint8Array(buffer));
  }

  // ---- Opening -------------------------------------------------------------------

  // Every file under a dropped entry, with its path inside the drop.
  async function filesUnder(entry, into) {
    if (entry.isFile) {
      const file = await new Promise((done, fail) => entry.file(done, fail));
      into.push({ path: entry.fullPath.replace(/^\//, ''), file });
      return;
    }
    const reader = entry.createReader();
    for (;;) {
      const batch = await new Promise((done, fail) => reader.readEntries(done, fail));
      if (batch.length === 0) break;
      for (const child of batch) await filesUnder(child, into);
    }
  }

  async function filesInHandle(folder, path, into) {
    for await (const [name, child] of folder.entries()) {
      if (child.kind === 'file') into.push({ path: path + name, file: await child.getFile() });
      else await filesInHandle(child, path + name + '/', into);
    }
  }

  async function open(found) {
    if (found.length === 0) return;
    await ready;
    // In name order, whatever order the system lists a folder in.
    found.sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
    const byPath = new Map(found.map((f) => [f.path, f.file]));
    const { cuts, pngs } = CutPictures.sortPaths([...byPath.keys()]);
    if (cuts.length === 0 && pngs.length === 0) {
      // Palettes alone: for pictures opened before without theirs.
      let paired = 0;
      for (const picture of pictures) {
        if (picture.pal !== null || picture.png) continue;
        const palette = CutPictures.paletteFor(picture.path, [...byPath.keys()]);
        if (palette === null) continue;
        picture.pal = await bytesOf(byPath.get(palette));
        picture.palName = CutPictures.nameOf(palette);
        refresh(picture);
        ++paired;
      }
      if (current) show();
      if (paired === 0) say('No CUT or PNG file among what was opened, and no picture without a palette that these palettes go with.', true);
      else say('Palettes for ' + paired + (paired === 1 ? ' picture.' : ' pictures.'));
      return;
    }
    let first = null;
    for (const { path, palette } of cuts) {
      const picture = {
        path,
        name: CutPictures.nameOf(path),
        cut: await bytesOf(byPath.get(path)),
        pal: palette === null ? null : await bytesOf(byPath.get(palette)),
        palName: palette === null ? null : CutPictures.nameOf(palette),
      };
      addPicture(picture);
      first = first || picture;
    }
    if (first) select(first);
    for (const path of pngs) convert(path, await bytesOf(byPath.get(path)));
    const words = [];
    if (cuts.length) words.push(cuts.length === 1 ? '1 picture' : cuts.length + ' pictures');
    if (pngs.length) words.push(pngs.length === 1 ? '1 PNG to convert' : pngs.length + ' PNGs to convert');
    say('Opened ' + words.join(' and ') + '.');
  }

  $('open-files').addEventListener('change', (event) => {
    const files = [...event.target.files].map((file) => ({ path: file.name, file }));
    event.target.value = '';
    open(files).catch(failed);
  });
  $('open-folder').addEventListener('change', (event) => {
    const files = [...event.target.files].map((file) => ({
      path: file.webkitRelativePath || file.name,
      file,
    }));
    event.target.value = '';
    open(files).catch(failed);
  });

  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    event.dataTransfer.dropEffect = 'copy';
    document.body.classList.add('dropping');
  });
  document.addEventListener('dragleave', (event) => {
    if (event.relatedTarget === null) document.body.classList.remove('dropping');
  });
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    document.body.classList.remove('dropping');
    // Taken at once: the items are gone after this handler returns.
    const items = [...event.dataTransfer.items].filter((item) => item.kind === 'file')
      .map((item) => ({
        entry: item.webkitGetAsEntry(),
        file: item.getAsFile(),
        handle: item.getAsFileSystemHandle ? item.getAsFileSystemHandle() : null,
      }));
    (async () => {
      const found = [];
      for (const { entry, file, handle } of items) {
        // A dropped file itself needs no entry, which Chromium refuses to read from a
        // page opened from disk; a folder is read through its handle there.
        if (entry && entry.isDirectory) {
          const before = found.length;
          try {
            await filesUnder(entry, found);
          } catch (error) {
            if (!handle) throw error;
            found.length = before;
            await filesInHandle(await handle, entry.name + '/', found);
          }
        } else if (file) {
          found.push({ path: file.name, file });
        }
      }
      await open(found);
    })().catch(failed);
  });

  function failed(error) {
    say('Could not open that: ' + (error && error.message ? error.message : error), true);
  }

  // ---- The list ------------------------------------------------------------------

  // Whether cutconv would write a PNG of it, and whether there are pixels to show.
  function savable(shown) {
    return !shown.error && (!shown.damage || ($('salvage').checked && shown.damage.row > 0));
  }
  function showable(shown) {
    return savable(shown) && !shown.tooLarge;
  }

  function decode(picture, options) {
    return CutPictures.decodeCut(wasm, picture.cut, picture.pal, {
      salvage: $('salvage').checked,
      png: Boolean(options && options.png),
    });
  }

  function addPicture(picture) {
    pictures.push(picture);
    const item = document.createElement('li');
    const button = document.createElement('button');
    button.type = 'button';
    const thumb = document.createElement('canvas');
    const label = document.createElement('span');
    label.textContent = picture.name;
    button.title = picture.path;
    button.append(thumb, label);
    button.addEventListener('click', () => select(picture));
    item.append(button);
    list.append(item);
    picture.button = button;
    picture.thumb = thumb;
    picture.label = label;
    refresh(picture);
    $('save-all').disabled = false;
  }

  // Decodes again (after the salvage option changed, say) and redraws the thumbnail.
  function refresh(picture) {
    picture.shown = decode(picture);
    const shown = picture.shown;
    picture.label.classList.toggle('bad', !savable(shown));
    picture.label.title = showable(shown) ? '' : problemOf(picture);
    if (showable(shown)) {
      draw(picture.thumb, shown);
      const scale = Math.min(96 / shown.width, 96 / shown.height);
      picture.thumb.style.width = Math.max(1, Math.round(shown.width * scale)) + 'px';
      picture.thumb.style.height = Math.max(1, Math.round(shown.height * scale)) + 'px';
      picture.thumb.hidden = false;
    } else {
      picture.thumb.hidden = true;
    }
  }

  function draw(target, shown) {
    target.width = shown.width;
    target.height = shown.height;
    const image = new ImageData(shown.width, shown.height);
    const rgba = new Uint32Array(image.data.buffer);
    const colours = new Uint32Array(256);
    const littleEndian = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;
    for (let i = 0; i < 256; ++i) {
      const [r, g, b] = [shown.rgb[3 * i], shown.rgb[3 * i + 1], shown.rgb[3 * i + 2]];
      colours[i] = littleEndian ? (0xff000000 | (b << 16) | (g << 8) | r) >>> 0
                                : ((r << 24) | (g << 16) | (b << 8) | 0xff) >>> 0;
    }
    const pixels = shown.pixels;
    for (let i = 0; i < pixels.length; ++i) rgba[i] = colours[pixels[i]];
    target.getContext('2d').putImageData(image, 0, 0);
  }

  function problemOf(picture) {
    const shown = picture.shown;
    if (shown.error) return picture.name + ': ' + shown.error + '.';
    if (savable(shown)) {
      return picture.name + ' is too large to show in a browser (' + shown.width + ' × ' +
             shown.height + ' pixels); Save PNG writes it all the same.';
    }
    if (shown.damage.row === 0) {
      return picture.name + ' is damaged in its first row (' + shown.damage.text +
             '): there is nothing before the damage to show.';
    }
    return picture.name + ' is damaged: ' + shown.damage.text + '. Tick “Keep the rows before ' +
           'the damage” to see rows 0 to ' + (shown.damage.row - 1) + '.';
  }

  // ---- One picture ---------------------------------------------------------------

  function select(picture) {
    current = picture;
    for (const p of pictures) p.button.setAttribute('aria-current', String(p === picture));
    show();
  }

  function show() {
    const picture = current;
    const shown = picture.shown;
    $('info-name').textContent = picture.png ? picture.name + ' (from ' + picture.png + ')'
                                             : picture.name;
    $('info-size').textContent = shown.error && !shown.width ? '–'
                                 : shown.width + ' × ' + shown.height + ' pixels';
    const pal = shown.palette;
    const palWords = {
      sound: 'sound (' + picture.palName + ')',
      short: 'short: ' + pal.problem + ' (' + picture.palName + ')',
      damaged: 'damaged: ' + pal.problem + ' (' + picture.palName + '); shown in grey',
      missing: 'missing: no .PAL file beside it; shown in grey',
    };
    $('info-palette').textContent = palWords[pal.state];
    $('info-damage').textContent = shown.error ? shown.error : shown.damage ? shown.damage.text : 'none';
    if (showable(shown)) {
      draw(canvas, shown);
      canvas.hidden = false;
      message.hidden = true;
      applyZoom();
    } else {
      canvas.hidden = true;
      message.hidden = false;
      message.textContent = problemOf(picture);
      message.classList.toggle('error', !savable(shown));
    }
    drawPalette(shown.rgb);
    $('save-png').disabled = !savable(shown);
    $('save-cut').hidden = $('save-pal').hidden = !picture.png;
  }

  function drawPalette(rgb) {
    const target = $('palette');
    const image = new ImageData(16, 16);
    for (let i = 0; i < 256; ++i) {
      image.data.set([rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2], 255], 4 * i);
    }
    target.getContext('2d').putImageData(image, 0, 0);
  }

  function fitZoom() {
    const shown = current.shown;
    const scale = Math.min((stage.clientWidth - 8) / shown.width, (stage.clientHeight - 8) / shown.height);
    return scale >= 1 ? Math.floor(scale) : scale;
  }

  function applyZoom() {
    if (!current || canvas.hidden) return;
    const scale = zoom === 0 ? fitZoom() : zoom;
    canvas.style.width = current.shown.width * scale + 'px';
    canvas.style.height = current.shown.height * scale + 'px';
    $('zoom-fit').setAttribute('aria-pressed', String(zoom === 0));
    $('zoom-level').textContent = (zoom === 0 ? 'fit: ' : '') +
                                  (scale >= 1 ? scale + '×' : Math.round(scale * 100) + '%');
  }

  function zoomBy(step) {
    const now = zoom === 0 ? Math.max(1, Math.floor(fitZoom())) : zoom;
    zoom = Math.min(64, Math.max(1, now + step));
    applyZoom();
  }

  $('zoom-in').addEventListener('click', () => zoomBy(1));
  $('zoom-out').addEventListener('click', () => zoomBy(-1));
  $('zoom-1').addEventListener('click', () => { zoom = 1; applyZoom(); });
  $('zoom-fit').addEventListener('click', () => { zoom = 0; applyZoom(); });
  window.addEventListener('resize', applyZoom);
  document.addEventListener('keydown', (event) => {
    if (event.target instanceof HTMLInputElement || event.ctrlKey || event.metaKey || event.altKey) return;
    if (event.key === '+' || event.key === '=') zoomBy(1);
    else if (event.key === '-') zoomBy(-1);
    else if (event.key === '1') $('zoom-1').click();
    else if (event.key === '0') $('zoom-fit').click();
  });

  $('salvage').addEventListener('change', () => {
    for (const picture of pictures) refresh(picture);
    if (current) show();
  });

  // ---- Saving --------------------------------------------------------------------

  function pngOf(picture) {
    const made = decode(picture, { png: true });
    return made.png;
  }

  $('save-png').addEventListener('click', () => {
    const png = pngOf(current);
    if (png === null) {
      say(problemOf(current), true);
      return;
    }
    const name = CutPictures.withExtension(current.name, '.png');
    download(name, png, 'image/png');
    say('Saved ' + name + '.');
  });

  $('save-all').addEventListener('click', () => {
    const files = [];
    const names = new Set();
    const skipped = [];
    for (const picture of pictures) {
      if (picture.png) continue;
      const png = pngOf(picture);
      if (png === null) {
        skipped.push(picture.name);
        continue;
      }
      // Two folders may hold the same name: the zip keeps the folders.
      let name = CutPictures.withExtension(picture.path, '.png');
      for (let n = 2; names.has(name); ++n) name = CutPictures.withExtension(picture.path, '-' + n + '.png');
      names.add(name);
      files.push({ name, bytes: png });
    }
    if (files.length === 0) {
      say('None of the pictures can be saved: ' + skipped.join(', ') + ' are damaged.', true);
      return;
    }
    let zip;
    try {
      zip = CutZip.makeZip(files);
    } catch (error) {
      say('Cannot save them in one zip: ' + error.message + '.', true);
      return;
    }
    download('cut-pictures.zip', zip, 'application/zip');
    say('Saved ' + files.length + (files.length === 1 ? ' PNG' : ' PNGs') + ' in cut-pictures.zip' +
        (skipped.length ? '; left out, being damaged: ' + skipped.join(', ') : '') + '.');
  });

  $('save-cut').addEventListener('click', () => download(current.name, current.cut, 'application/octet-stream'));
  $('save-pal').addEventListener('click', () => {
    download(CutPictures.withExtension(current.name, '.PAL'), current.pal, 'application/octet-stream');
  });

  // ---- Converting back ----------------------------------------------------------

  let worker = null;
  let nextId = 1;
  const waiting = new Map();

  function startWorker() {
    const source = 'var _scriptDir;\nvar CutWeb = ' + CutWeb.toString() + ';\n(' +
                   cutPicturesInstall.toString() + ')(self);\n(' + cutWorkerMain.toString() + ')(self);\n';
    const url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
    const made = new Worker(url);
    URL.revokeObjectURL(url);
    made.onmessage = (event) => {
      const { id, result, progress } = event.data;
      const job = waiting.get(id);
      if (progress) {
        if (job) job.progress = progress;
        showProgress();
        return;
      }
      waiting.delete(id);
      finished(job, result);
    };
    made.onerror = (event) => {
      event.preventDefault();
      for (const job of waiting.values()) finished(job, { error: 'the converter stopped (' + event.message + ')' });
      waiting.clear();
      worker = null;
    };
    return made;
  }

  // What is being converted, how far the quantiser has come with the picture in the
  // worker, and for how long, every second until the worker answers. The bar is
  // choosing the colours, then mapping the pixels to them, half each.
  let ticking = null;
  function showProgress() {
    const box = $('progress-box');
    box.hidden = waiting.size === 0;
    const jobs = [...waiting.values()];
    const now = performance.now();
    const bar = $('progress');
    const quantising = jobs.find((job) => job.progress);
    if (quantising) {
      bar.max = 200;
      bar.value = quantising.progress.percent + (quantising.progress.remapping ? 100 : 0);
    } else {
      bar.removeAttribute('value');
    }
    $('progress-text').textContent = jobs.map((job) => {
      const step = !job.progress ? ''
                   : job.progress.remapping ? ': mapping the pixels, ' + job.progress.percent + '%'
                   : ': choosing 256 colours, ' + job.progress.percent + '%';
      return 'Converting ' + job.name + step + '… ' + Math.floor((now - job.started) / 1000) + ' s';
    }).join('; ');
    if (waiting.size > 0 && ticking === null) ticking = setInterval(showProgress, 1000);
    if (waiting.size === 0 && ticking !== null) {
      clearInterval(ticking);
      ticking = null;
    }
  }

  function convert(path, bytes) {
    worker = worker || startWorker();
    const id = nextId++;
    waiting.set(id, { name: CutPictures.nameOf(path), path, started: performance.now() });
    worker.postMessage({ id, bytes }, [bytes.buffer]);
    showProgress();
  }

  function finished(job, result) {
    showProgress();
    if (result.error) {
      say(job.name + ' cannot be converted: ' + result.error + '.', true);
      return;
    }
    const cutName = CutPictures.withExtension(job.name, '.cut');
    const picture = {
      path: CutPictures.withExtension(job.path, '.cut'),
      name: cutName,
      cut: result.cut,
      pal: result.pal,
      palName: CutPictures.withExtension(cutName, '.PAL'),
      png: job.name,
    };
    addPicture(picture);
    select(picture);
    say('Converted ' + job.name + ' to ' + cutName + ' and ' + picture.palName +
        (result.quantised ? ' (more than 256 colours: quantised to 256 with dithering)' : '') +
        ' in ' + Math.round(performance.now() - job.started) + ' ms.');
  }

  ready.catch((error) => {
    say('This browser cannot run the page (' + error + '): it needs WebAssembly with SIMD.', true);
  });
})();
