// SPDX-License-Identifier: MIT
// Debian's headless Chromium driven over the DevTools protocol: one page, its events,
// its downloads.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { connect } from './websocket.mjs';

export async function launch() {
  const profile = mkdtempSync(join(tmpdir(), 'cut-web-chromium-'));
  const downloads = join(profile, 'downloads');
  const args = [
    '--headless=new', '--remote-debugging-port=0', `--user-data-dir=${profile}`,
    '--no-first-run', '--no-default-browser-check', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--window-size=1280,800',
    'about:blank',
  ];
  // Chromium refuses to run as root inside its sandbox.
  if (process.getuid && process.getuid() === 0) args.unshift('--no-sandbox');
  const child = spawn(process.env.CUT_CHROMIUM || 'chromium', args, { stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  const portFile = join(profile, 'DevToolsActivePort');
  for (let i = 0; !existsSync(portFile) || readFileSync(portFile, 'utf8').split('\n').length < 2; ++i) {
    if (child.exitCode !== null) throw new Error('chromium ended: ' + stderr);
    if (i > 600) throw new Error('chromium wrote no DevToolsActivePort: ' + stderr);
    await sleep(50);
  }
  const [port, path] = readFileSync(portFile, 'utf8').split('\n');
  let browser = null;
  const socket = await connect(`ws://127.0.0.1:${port}${path}`, (text) => browser.receive(JSON.parse(text)));
  browser = new Browser(socket, child, profile, downloads);
  await browser.start();
  return browser;
}

class Browser {
  constructor(socket, child, profile, downloads) {
    this.socket = socket;
    this.child = child;
    this.profile = profile;
    this.downloads = downloads;
    this.nextId = 1;
    this.pending = new Map();
    this.listeners = [];
    this.requests = [];
    this.finishedDownloads = new Map(); // guid: state
    this.suggested = new Map(); // guid: file name
  }

  receive(message) {
    if (message.id !== undefined) {
      const waiter = this.pending.get(message.id);
      this.pending.delete(message.id);
      if (message.error) waiter.fail(new Error(JSON.stringify(message.error)));
      else waiter.done(message.result);
      return;
    }
    if (message.method === 'Network.requestWillBeSent') this.requests.push(message.params.request.url);
    if (message.method === 'Browser.downloadWillBegin') {
      this.suggested.set(message.params.guid, message.params.suggestedFilename);
    }
    if (message.method === 'Browser.downloadProgress' && message.params.state !== 'inProgress') {
      this.finishedDownloads.set(message.params.guid, message.params.state);
    }
    for (const listener of this.listeners) listener(message);
  }

  send(method, params = {}, sessionId = this.session) {
    const id = this.nextId++;
    const message = { id, method, params };
    if (sessionId) message.sessionId = sessionId;
    this.socket.send(JSON.stringify(message));
    return new Promise((done, fail) => this.pending.set(id, { done, fail }));
  }

  async start() {
    const { targetId } = await this.send('Target.createTarget', { url: 'about:blank' }, null);
    const { sessionId } = await this.send('Target.attachToTarget', { targetId, flatten: true }, null);
    this.session = sessionId;
    await this.send('Browser.setDownloadBehavior',
                    { behavior: 'allowAndName', downloadPath: this.downloads, eventsEnabled: true }, null);
    await this.send('Page.enable');
    await this.send('Runtime.enable');
    await this.send('Network.enable');
    await this.send('Emulation.setDeviceMetricsOverride',
                    { width: 1280, height: 800, deviceScaleFactor: 1, mobile: false });
  }

  async open(url) {
    const loaded = new Promise((done) => {
      const listener = (m) => {
        if (m.method === 'Page.loadEventFired') {
          this.listeners.splice(this.listeners.indexOf(listener), 1);
          done();
        }
      };
      this.listeners.push(listener);
    });
    await this.send('Page.navigate', { url });
    await loaded;
  }

  // The value of a page expression (awaited when it is a promise).
  async evaluate(expression) {
    const { result, exceptionDetails } = await this.send('Runtime.evaluate',
                                                         { expression, awaitPromise: true, returnByValue: true });
    if (exceptionDetails) throw new Error('in the page: ' + JSON.stringify(exceptionDetails));
    return result.value;
  }

  // Waits until a page expression is true; fails with what describe says after timeout.
  async until(expression, what, timeout = 30000) {
    const start = Date.now();
    for (;;) {
      if (await this.evaluate(expression)) return;
      if (Date.now() - start > timeout) {
        throw new Error(`waited in vain for ${what}; the page says: ` +
                        await this.evaluate("document.getElementById('status').textContent"));
      }
      await sleep(50);
    }
  }

  async setFiles(selector, files) {
    const { root } = await this.send('DOM.getDocument');
    const { nodeId } = await this.send('DOM.querySelector', { nodeId: root.nodeId, selector });
    await this.send('DOM.setFileInputFiles', { nodeId, files });
  }

  // A real drop of files and folders in the middle of the page.
  async drop(files) {
    const data = { items: [], files, dragOperationsMask: 1 };
    for (const type of ['dragEnter', 'dragOver', 'drop']) {
      await this.send('Input.dispatchDragEvent', { type, x: 640, y: 400, data });
    }
  }

  // Runs click (a page expression that starts a download) and returns the bytes saved.
  async download(click) {
    const before = new Set(this.finishedDownloads.keys());
    await this.evaluate(click);
    const start = Date.now();
    for (;;) {
      for (const [guid, state] of this.finishedDownloads) {
        if (before.has(guid)) continue;
        if (state !== 'completed') throw new Error('download ' + state);
        return { name: this.suggested.get(guid), bytes: readFileSync(join(this.downloads, guid)) };
      }
      if (Date.now() - start > 30000) throw new Error('no download came');
      await sleep(50);
    }
  }

  async screenshot() {
    const { data } = await this.send('Page.captureScreenshot', { format: 'png' });
    return Buffer.from(data, 'base64');
  }

  async close() {
    try {
      await this.send('Browser.close', {}, null);
    } catch {
      // closed already
    }
    this.socket.close();
    if (this.child.exitCode === null) {
      await Promise.race([new Promise((done) => this.child.once('exit', done)), sleep(5000)]);
      if (this.child.exitCode === null) this.child.kill('SIGKILL');
    }
    rmSync(this.profile, { recursive: true, force: true });
  }
}
