// The extension in a real VS Code (code-server in headless Chromium) against
// icddap, icdserver and icdsim on the demo program, used as a user would:
// a workspace with the demo's object and sources and no launch.json, F5, F9,
// F10, the mouse over the code, Shift+F5. Run by ./run (./build.sh
// vscode-test) with ICDDAP, DEMO_OBJECT, DEMO_SOURCE_DIR, CODE_SERVER_DIR and
// WORK (an empty folder for the workbench's files and screenshots of failures)
// set. The checks run in order on one session; features.js switches the ones
// that wait for the adapter.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const path = require('path');
const { Workbench, sleep } = require('./workbench');
const { features } = require('./features');

const WORK = process.env.WORK;
const ICDDAP = process.env.ICDDAP;
const WORKSPACE = path.join(WORK, 'workspace');
const STEP_MS = 300000;
let wb;
let feature;
let failed = false;

// The processes below code-server's with these names (/proc).
function descendants(root, names) {
  const parent = {};
  const name = {};
  for (const pid of fs.readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      const m = /^\d+ \((.*)\) \S+ (\d+)/s.exec(stat);
      parent[pid] = m[2];
      name[pid] = m[1];
    } catch (e) { /* ended meanwhile */ }
  }
  const found = [];
  for (const pid of Object.keys(parent)) {
    for (let p = parent[pid]; p && p !== '0' && p !== '1'; p = parent[p]) {
      if (p === String(root)) {
        if (names.includes(name[pid])) found.push(`${name[pid]} ${pid}`);
        break;
      }
    }
  }
  return found;
}

// Runs a check after the others; a failure leaves a screenshot in WORK, and
// the checks after it are not tried.
function check(name, options, fn) {
  test(name, { timeout: STEP_MS, ...options }, async (t) => {
    if (failed) return t.skip('an earlier check failed');
    try {
      await fn(t);
    } catch (e) {
      failed = true;
      await wb.shot(path.join(WORK, `failed-${name.replace(/\W+/g, '-')}.png`)).catch(() => {});
      throw e;
    }
  });
}

before(async () => {
  fs.mkdirSync(path.join(WORKSPACE, 'src'), { recursive: true });
  fs.copyFileSync(process.env.DEMO_OBJECT, path.join(WORKSPACE, 'demo.cof'));
  for (const f of ['main.c', 'demo.equ']) {
    fs.copyFileSync(path.join(process.env.DEMO_SOURCE_DIR, f), path.join(WORKSPACE, 'src', f));
  }
  feature = await features(ICDDAP);
  wb = new Workbench({
    codeServerDir: process.env.CODE_SERVER_DIR,
    work: WORK,
    workspace: WORKSPACE,
    // First a setting that names no program, with ${workspaceFolder}.
    settings: { 'morvak16.icddapPath': '${workspaceFolder}/no-such-dir/icddap' },
  });
  await wb.start();
  await wb.runCommand('Debug: Remove All Breakpoints');
  await wb.openFile('src/main.c');
  await wb.showRunAndDebug();
});

after(async () => {
  if (!wb) return;
  fs.writeFileSync(path.join(WORK, 'browser-console.txt'), wb.consoleErrors.join('\n'));
  // After a failed check a session may still run: its programs end with the
  // workbench, or else by their process ids.
  const left = wb.server ? descendants(wb.server.pid, ['icddap', 'icdserver', 'icdsim']) : [];
  await wb.stop();
  for (const entry of left) {
    try { process.kill(Number(entry.split(' ')[1]), 'SIGKILL'); } catch (e) { /* ended */ }
  }
});

check('a missing icddap is reported, with what was looked for and the setting', {}, async () => {
  await wb.gotoLine(44);
  await wb.press('F5', 1000);
  const toast = await wb.until(async () => (await wb.notifications()).find((n) => /icddap/.test(n)), 30000);
  assert.ok(toast, `no notification: ${JSON.stringify(await wb.notifications())}`);
  assert.ok(toast.includes(path.join(WORKSPACE, 'no-such-dir/icddap')), toast);
  assert.match(toast, /morvak16\.icddapPath/);
  assert.strictEqual(await wb.page.isVisible('.debug-toolbar'), false, 'no session started');
  await wb.runCommand('Notifications: Clear All Notifications');
  // Now the program, named from the home folder with ~.
  fs.mkdirSync(path.join(wb.home, 'bin'), { recursive: true });
  fs.symlinkSync(ICDDAP, path.join(wb.home, 'bin/icddap'));
  wb.writeSettings({ 'morvak16.icddapPath': '~/bin/icddap' });
  await sleep(2000);
});

let session;
check('F5 without a launch.json starts the workspace\'s object and stops on entry', {}, async () => {
  await wb.toggleBreakpoint(44);
  await wb.press('F5', 500);
  const frame = await wb.waitForStop();
  assert.match(frame, /main\.c/);
  assert.match(frame, /line 37\b/);
  session = descendants(wb.server.pid, ['icddap', 'icdserver', 'icdsim']);
  assert.strictEqual(session.length, 3, JSON.stringify(session));
  assert.ok(!fs.existsSync(path.join(WORKSPACE, '.vscode/launch.json')), 'no launch.json was needed');
});

check('the breakpoint is verified and hit', {}, async () => {
  const glyphs = await wb.until(async () => {
    const g = await wb.gutterBreakpoints();
    return g[44] === 'verified' ? g : null;
  }, 10000);
  assert.ok(glyphs, JSON.stringify(await wb.gutterBreakpoints()));
  const before = await wb.topFrame();
  await wb.press('F5');
  const frame = await wb.waitForStop(before);
  assert.match(frame, /line 44\b/);
});

check('variables and registers are shown', {}, async () => {
  await wb.setScope('Globals', false);
  await wb.setScope('Registers', true);
  const has = (rows, re) => rows.some((r) => re.test(r));
  let rows = await wb.until(async () => {
    const v = await wb.variables();
    return has(v, /^PC, value 0x[0-9a-f]{4}$/) && has(v, /^R0, value 0x/) && has(v, /^PSW, value/) ? v : null;
  }, 15000);
  assert.ok(rows, JSON.stringify(await wb.variables()));
  // The list shows what fits: the registers folded, the program's variables
  // with their types' values, then the SFRs.
  await wb.setScope('Registers', false);
  await wb.setScope('Globals', true);
  rows = await wb.until(async () => {
    const v = await wb.variables();
    return ['counter', 'laps', 'shown', 'total'].every((n) => has(v, new RegExp(`^${n}, value`))) && has(v, /^limit, value 4$/)
      && has(v, /^last, value \{number = \d+, pattern = \d+\}$/) && has(v, /^cursor, value 0x[0-9a-f]+/) ? v : null;
  }, 15000);
  assert.ok(rows, JSON.stringify(await wb.variables()));
  await wb.setScope('Globals', false);
  await wb.setScope('Peripherals', true);
  rows = await wb.until(async () => {
    const v = await wb.variables();
    return has(v, /^PORTB, value 0x[0-9a-f]{2}$/) ? v : null;
  }, 15000);
  assert.ok(rows, JSON.stringify(await wb.variables()));
  await wb.setScope('Peripherals', false);
  await wb.setScope('Globals', true);
});

check('hovers are quiet: no notification over a function, a value over a variable', {}, async () => {
  await wb.runCommand('Notifications: Clear All Notifications');
  await wb.hoverWord('tick();', 'tick');
  await wb.hoverWord('PORTB = lamp;', 'lamp');
  const hover = await wb.until(async () => (await wb.page.isVisible('.debug-hover-widget'))
    && wb.page.innerText('.debug-hover-widget'), 5000);
  assert.match(hover || '', /^\s*\d+\s*$/, `the hover over lamp: ${hover}`);
  assert.deepStrictEqual(await wb.notifications(), []);
  await wb.debugShot('hover');
  await wb.page.mouse.move(5, 990);
  await wb.press('Escape');
});

check('the disassembly shows the code around the program counter', {}, async () => {
  const errorsBefore = wb.consoleErrors.length;
  await wb.runCommand('Open Disassembly View');
  const rows = await wb.until(async () => {
    const r = await wb.texts('.disassembly-view .monaco-list-row');
    return r.length >= 10 ? r : null;
  }, 20000);
  assert.ok(rows, 'disassembly rows');
  const marked = await wb.page.$$eval('.disassembly-view .monaco-list-row',
    (els) => els.map((e, i) => (e.querySelector('.codicon-debug-stackframe') ? i : -1)).filter((i) => i >= 0));
  assert.strictEqual(marked.length, 1, `the program counter marked once: ${JSON.stringify(rows.slice(0, 30))}`);
  assert.ok(marked[0] > 0 && marked[0] < rows.length - 1, 'rows before and after the program counter');
  assert.ok(!rows.some((r) => /0xffff/i.test(r)), 'no wrapped addresses');
  await wb.debugShot('disassembly');
  const errors = wb.consoleErrors.slice(errorsBefore).filter((e) => /disassembl/i.test(e));
  assert.deepStrictEqual(errors, []);
  await wb.press('Control+W', 800);
});

check('F10 moves one line', {}, async (t) => {
  if (!feature.lineSteps) return t.skip('icddap steps by instructions (features.js: lineSteps)');
  const before = await wb.topFrame();
  assert.match(before, /line 44\b/);
  await wb.press('F10');
  const frame = await wb.waitForStop(before);
  assert.match(frame, /line 45\b/);
});

check('an array expands into its elements', {}, async (t) => {
  if (!feature.typedVariables) return t.skip('the variables have no types yet (features.js: typedVariables)');
  const row = await wb.page.$('.debug-variables .monaco-list-row[aria-label^="seen"]');
  assert.ok(row, JSON.stringify(await wb.variables()));
  await row.click();
  const elements = await wb.until(async () => {
    const v = await wb.variables();
    return v.filter((r) => /^\[\d\]/.test(r)).length === 4 ? v : null;
  }, 10000);
  assert.ok(elements, JSON.stringify(await wb.variables()));
});

check('stopping leaves nothing running', {}, async () => {
  await wb.press('Shift+F5');
  const gone = await wb.until(async () => !(await wb.page.isVisible('.debug-toolbar'))
    && descendants(wb.server.pid, ['icddap', 'icdserver', 'icdsim']).length === 0, 20000);
  assert.ok(gone, `still there: ${JSON.stringify(descendants(wb.server.pid, ['icddap', 'icdserver', 'icdsim']))}`);
  assert.deepStrictEqual(await wb.notifications(), []);
});
