// A real VS Code for the UI test and the screenshot: code-server (installed
// by scripts/install-deps --vscode) with the extension packaged as a .vsix
// and installed with --install-extension, opened in Debian's headless
// Chromium and driven through playwright-core with the keyboard and the
// mouse, as a user would. It reads VS Code's own DOM classes, which change
// between releases: code-server's version is pinned in paths.sh.
'use strict';

const fs = require('fs');
const net = require('net');
const path = require('path');
const { spawn, execFileSync } = require('child_process');
const { chromium } = require('playwright-core');

const EXTENSION_DIR = path.resolve(__dirname, '..');
// playwright-core and vsce come from NODE_PATH (the runner sets it to the
// packages that install-deps --vscode put in the cache).
const VSCE = path.join(path.dirname(require.resolve('@vscode/vsce/package.json')), 'vsce');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// The extension as users install it: a .vsix made by vsce.
function packageExtension(out) {
  execFileSync(process.execPath, [VSCE, 'package', '--no-dependencies', '--allow-missing-repository',
    '--skip-license', '--out', out], { cwd: EXTENSION_DIR, stdio: ['ignore', 'ignore', 'inherit'] });
  return out;
}

class Workbench {
  // options: codeServerDir, work (a folder of its own, emptied), workspace
  // (the folder to open), settings (user settings), log (a function).
  constructor(options) {
    this.o = options;
    this.log = options.log || (() => {});
    this.entry = path.join(options.codeServerDir, 'node_modules/code-server/out/node/entry.js');
    this.userData = path.join(options.work, 'user-data');
    this.extensions = path.join(options.work, 'extensions');
    this.home = path.join(options.work, 'home');
  }

  codeServerArgs() {
    return ['--user-data-dir', this.userData, '--extensions-dir', this.extensions];
  }

  env() {
    return { ...process.env, HOME: this.home, XDG_CONFIG_HOME: path.join(this.home, '.config') };
  }

  writeSettings(settings) {
    const file = path.join(this.userData, 'User/settings.json');
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, JSON.stringify({
      'security.workspace.trust.enabled': false,
      'remote.autoForwardPorts': false,
      'editor.stickyScroll.enabled': false,
      'workbench.startupEditor': 'none',
      'workbench.tips.enabled': false,
      'extensions.ignoreRecommendations': true,
      'telemetry.telemetryLevel': 'off',
      'window.restoreWindows': 'none',
      'files.hotExit': 'off',
      ...settings,
    }, null, 2));
  }

  async start() {
    for (const dir of [this.userData, this.extensions, this.home]) fs.mkdirSync(dir, { recursive: true });
    this.writeSettings(this.o.settings || {});
    const vsix = packageExtension(path.join(this.o.work, 'morvak16-debug.vsix'));
    execFileSync(process.execPath, [this.entry, ...this.codeServerArgs(), '--install-extension', vsix],
      { env: this.env(), stdio: ['ignore', 'ignore', 'inherit'] });
    this.port = await freePort();
    const logFile = fs.openSync(path.join(this.o.work, 'code-server.log'), 'w');
    // Its own process group, so that stop() ends it with everything it started.
    this.server = spawn(process.execPath, [this.entry, '--bind-addr', `127.0.0.1:${this.port}`, '--auth', 'none',
      ...this.codeServerArgs(), '--disable-telemetry', '--disable-update-check', '--disable-workspace-trust',
      '--disable-getting-started-override', this.o.workspace], { env: this.env(), detached: true, stdio: ['ignore', logFile, logFile] });
    const end = Date.now() + 60000;
    for (;;) {
      try {
        const r = await fetch(`http://127.0.0.1:${this.port}/healthz`);
        if (r.ok) break;
      } catch (e) { /* not listening yet */ }
      if (Date.now() > end || this.server.exitCode !== null) throw new Error('code-server did not start (code-server.log)');
      await sleep(250);
    }
    this.browser = await chromium.launch({
      executablePath: '/usr/bin/chromium', headless: true,
      args: ['--no-sandbox', '--disable-dev-shm-usage', '--disable-gpu'],
    });
    this.page = await this.browser.newPage({ viewport: this.o.viewport || { width: 1600, height: 1000 } });
    this.consoleErrors = [];
    this.page.on('console', (m) => { if (m.type() === 'error') this.consoleErrors.push(m.text()); });
    await this.page.goto(`http://127.0.0.1:${this.port}/?folder=${encodeURIComponent(this.o.workspace)}`,
      { waitUntil: 'domcontentloaded' });
    await this.page.waitForSelector('.monaco-workbench .part.editor', { timeout: 90000 });
    await this.page.waitForSelector('.explorer-folders-view .monaco-list-row', { timeout: 90000 });
    await sleep(2000);
  }

  async stop() {
    if (this.browser) await this.browser.close().catch(() => {});
    if (this.server && this.server.exitCode === null) {
      try { process.kill(-this.server.pid, 'SIGTERM'); } catch (e) { /* gone */ }
      const end = Date.now() + 5000;
      while (this.server.exitCode === null && Date.now() < end) await sleep(100);
      try { process.kill(-this.server.pid, 'SIGKILL'); } catch (e) { /* gone */ }
    }
  }

  // --- reading the workbench ---

  async texts(selector) {
    return this.page.$$eval(selector, (els) => els.map((e) => (e.getAttribute('aria-label') || e.textContent || '').trim()));
  }

  notifications() { return this.texts('.notifications-toasts .notification-list-item'); }
  callStack() { return this.texts('.debug-call-stack .monaco-list-row'); }
  variables() { return this.texts('.debug-variables .monaco-list-row'); }
  consoleLines() { return this.texts('.repl .monaco-list-row'); }

  async topFrame() {
    return (await this.callStack())[0] || '';
  }

  // Waits until fn() gives a true value, at most ms; returns it (or the last one).
  async until(fn, ms = 30000, step = 250) {
    const end = Date.now() + ms;
    let value;
    while (Date.now() < end) {
      value = await fn();
      if (value) return value;
      await sleep(step);
    }
    return value;
  }

  // Waits for a stop: the toolbar offers Continue and the call stack has a
  // frame other than `previous` (the frame before the request).
  async waitForStop(previous = null, ms = 60000) {
    const frame = await this.until(async () => {
      const cont = await this.page.$('.debug-toolbar .codicon-debug-continue');
      const top = await this.topFrame();
      return cont && top && top !== previous ? top : '';
    }, ms);
    if (!frame) throw new Error(`no stop within ${ms} ms (call stack: ${JSON.stringify(await this.callStack())})`);
    await sleep(1000);
    return frame;
  }

  // --- acting as the user ---

  async press(keys, settle = 300) {
    await this.page.keyboard.press(keys);
    await sleep(settle);
  }

  async quickInput(opener, text, settle = 800) {
    await this.page.keyboard.press(opener);
    await this.page.waitForSelector('.quick-input-widget input', { state: 'visible', timeout: 10000 });
    await this.page.keyboard.type(text, { delay: 10 });
    await sleep(settle);
    await this.page.keyboard.press('Enter');
    await sleep(settle);
  }

  runCommand(label) { return this.quickInput('F1', label); }

  // Quick Open (Ctrl+P); tried again while the workbench still indexes the folder.
  async openFile(relative) {
    const tab = `.tabs-container .tab.active[aria-label*="${path.basename(relative)}"]`;
    for (let attempt = 1; ; attempt++) {
      await this.quickInput('Control+P', relative, 1500);
      try {
        await this.page.waitForSelector(tab, { timeout: 10000 });
        break;
      } catch (e) {
        if (attempt === 4) throw e;
        await this.press('Escape', 2000);
      }
    }
    await sleep(1000);
  }

  async gotoLine(line) {
    await this.page.click('.editor-group-container.active .monaco-editor .view-lines');
    await this.quickInput('Control+G', String(line), 400);
  }

  async toggleBreakpoint(line) {
    await this.gotoLine(line);
    await this.press('F9', 800);
  }

  // The gutter's breakpoint glyphs of the visible editor lines, by line number.
  async gutterBreakpoints() {
    return this.page.$$eval('.editor-group-container.active .monaco-editor', (editors) => {
      const out = {};
      for (const ed of editors) {
        const numbers = {};
        for (const n of ed.querySelectorAll('.margin-view-overlays .line-numbers')) numbers[n.parentElement.style.top] = Number(n.textContent);
        for (const g of ed.querySelectorAll('.glyph-margin-widgets [class*="codicon-debug-breakpoint"]')) {
          const line = numbers[g.style.top];
          if (line) out[line] = /unverified/.test(g.className) ? 'unverified' : 'verified';
        }
      }
      return out;
    });
  }

  async showRunAndDebug() {
    await this.press('Control+Shift+D', 1000);
    const watch = await this.page.$('.pane-header[aria-label*="Watch"][aria-expanded="true"]');
    if (watch) await watch.click();
  }

  // Folds or unfolds a scope of the Variables view (Locals, Globals, Registers, Peripherals).
  async setScope(name, expanded) {
    const row = `.debug-variables .monaco-list-row[aria-label="Scope ${name}"]`;
    const done = await this.until(async () => {
      const state = await this.page.getAttribute(row, 'aria-expanded', { timeout: 5000 }).catch(() => null);
            if (state === String(expanded)) return true;
      if (state !== null) {
        await this.page.click(row);
        await sleep(1500);
      }
      return false;
    }, 20000, 500);
    if (!done) throw new Error(`the scope ${name} did not ${expanded ? 'unfold' : 'fold'}`);
    await sleep(800);
  }

  // Moves the mouse onto the word on the editor line holding lineText.
  async hoverWord(lineText, word) {
    const box = await this.page.evaluate(([lineText, word]) => {
      for (const l of document.querySelectorAll('.editor-group-container.active .monaco-editor .view-lines .view-line')) {
        if (!l.textContent.replace(/\u00a0/g, ' ').includes(lineText)) continue;
        const walker = document.createTreeWalker(l, NodeFilter.SHOW_TEXT);
        for (let n = walker.nextNode(); n; n = walker.nextNode()) {
          const m = new RegExp('\\b' + word + '\\b').exec(n.textContent);
          if (!m) continue;
          const r = document.createRange();
          r.setStart(n, m.index);
          r.setEnd(n, m.index + word.length);
          const b = r.getBoundingClientRect();
          return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
        }
      }
      return null;
    }, [lineText, word]);
    if (!box) throw new Error(`no "${word}" on the line "${lineText}"`);
    await this.page.mouse.move(box.x, box.y);
    await sleep(2500);
  }

  // With SHOTS set, a screenshot there (to look at what a check saw).
  async debugShot(name) {
    if (process.env.SHOTS) await this.page.screenshot({ path: path.join(process.env.SHOTS, `${name}.png`) });
  }

  async shot(file) {
    await this.page.mouse.move(5, (this.o.viewport || { height: 1000 }).height - 10);
    await sleep(300);
    await this.page.screenshot({ path: file });
  }
}

module.exports = { Workbench, sleep };
