// The picture of the README's icddap section: the demo stopped at the
// breakpoint on main.c:44 in VS Code, the typed variables shown. Run by
// scripts/screenshot-vscode (environment as ui.test.js, and OUT).
'use strict';

const fs = require('fs');
const path = require('path');
const { Workbench, sleep } = require('./workbench');

(async () => {
  const work = process.env.WORK;
  const workspace = path.join(work, 'demo');
  fs.mkdirSync(path.join(workspace, 'src'), { recursive: true });
  fs.copyFileSync(process.env.DEMO_OBJECT, path.join(workspace, 'demo.cof'));
  for (const f of ['main.c', 'demo.equ']) fs.copyFileSync(path.join(process.env.DEMO_SOURCE_DIR, f), path.join(workspace, 'src', f));
  const wb = new Workbench({
    codeServerDir: process.env.CODE_SERVER_DIR, work, workspace,
    settings: { 'morvak16.icddapPath': process.env.ICDDAP, 'workbench.colorTheme': 'Default Light Modern' },
    viewport: { width: 1280, height: 860 },
    log: (...a) => console.log(...a),
  });
  let status = 0;
  try {
    await wb.start();
    await wb.runCommand('Debug: Remove All Breakpoints');
    await wb.openFile('src/main.c');
    await wb.showRunAndDebug();
    await wb.toggleBreakpoint(44);
    await wb.press('F5');
    const entry = await wb.waitForStop();
    await wb.press('F5');
    await wb.waitForStop(entry);
    // Once round the loop (the same place: the variables tell the stop).
    await wb.press('F5');
    const again = await wb.until(async () => (await wb.variables()).some((r) => /^shown, value 1$/.test(r)), 30000);
    if (!again) throw new Error('no second stop at the breakpoint');
    // The program's typed variables in view (the first scope, unfolded by
    // the editor), the struct opened.
    await wb.setScope('Globals', true);
    const watch = await wb.page.$('.pane-header[aria-label*="Watch"][aria-expanded="true"]');
    if (watch) await watch.click();
    const last = '.debug-variables .monaco-list-row[aria-label^="last,"]';
    await wb.page.waitForSelector(last, { timeout: 15000 });
    if ((await wb.page.getAttribute(last, 'aria-expanded')) !== 'true') await wb.page.click(last);
    await sleep(1000);
    await wb.gotoLine(44);  // the focus back in the editor
    await wb.runCommand('Notifications: Clear All Notifications');
    await sleep(1500);
    await wb.shot(process.env.OUT);
  } catch (e) {
    console.error(`screenshot-vscode: ${e.message}`);
    status = 1;
  } finally {
    await wb.press('Shift+F5', 2000).catch(() => {});
    await wb.stop();
  }
  process.exit(status);
})();
