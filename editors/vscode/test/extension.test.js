// The extension's own logic, without an editor: finding icddap from the
// setting, and the configurations offered without a launch.json.
'use strict';

const { test, after } = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { findIcddap } = require('../icddap-path');
const { demoConfiguration, objectConfigurations } = require('../configurations');

const made = [];
after(() => made.forEach((dir) => fs.rmSync(dir, { recursive: true, force: true })));

function tree(files) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'm16-ext-'));
  made.push(root);
  for (const [name, mode] of Object.entries(files)) {
    const file = path.join(root, name);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    if (mode === 'dir') fs.mkdirSync(file, { recursive: true });
    else fs.writeFileSync(file, '#!/bin/sh\n', { mode });
  }
  return root;
}

test('icddap is found from the setting, or the error says what was looked for and how to set it', () => {
  const ws = tree({ 'build/bin/icddap': 0o755, 'bin/icddap-plain': 0o644, 'bin/icddap': 'dir', 'path/icddap': 0o755 });
  const env = { PATH: ['/nonexistent', path.join(ws, 'path')].join(path.delimiter), HOME: os.homedir() };
  const cases = [
    // setting, workspace folder, program or an error's pattern
    ['${workspaceFolder}/build/bin/icddap', ws, path.join(ws, 'build/bin/icddap')],
    ['build/bin/icddap', ws, path.join(ws, 'build/bin/icddap')],
    ['icddap', ws, path.join(ws, 'path/icddap')],
    ['', ws, path.join(ws, 'path/icddap')],
    ['${workspaceFolder}/missing/icddap', ws, new RegExp(`${path.join(ws, 'missing/icddap')}: no such file \\(the setting morvak16.icddapPath is "\\$\\{workspaceFolder\\}/missing/icddap"\\).*set morvak16.icddapPath`)],
    ['${workspaceFolder}/bin/icddap-plain', ws, /not executable/],
    ['${workspaceFolder}/bin/icddap', ws, /a directory/],
    ['${workspaceFolder}/build/bin/icddap', undefined, /no folder is open/],
    ['icddap-nowhere', ws, /"icddap-nowhere" is not on the PATH that VS Code's extension host sees \(\/nonexistent:.*\).*morvak16.icddapPath/],
    ['~/no-such-icddap', ws, new RegExp(`${path.join(os.homedir(), 'no-such-icddap')}: no such file`)],
  ];
  for (const [setting, workspaceFolder, expected] of cases) {
    const found = findIcddap({ setting, workspaceFolder }, env, 'linux');
    if (typeof expected === 'string') assert.deepStrictEqual(found, { program: expected }, setting);
    else assert.match(found.error || '', expected, setting);
  }
  // Windows: a name is found with PATHEXT's extensions, and no file mode is asked for.
  const win = tree({ 'bin/icddap.exe': 0o644 });
  assert.deepStrictEqual(findIcddap({ setting: 'icddap', workspaceFolder: ws }, { PATH: path.join(win, 'bin'), PATHEXT: '.COM;.EXE' }, 'win32'),
    { program: path.join(win, 'bin/icddap.exe') });
  assert.deepStrictEqual(findIcddap({ setting: `${win}/bin/icddap`, workspaceFolder: ws }, {}, 'win32'),
    { program: path.join(win, 'bin/icddap.exe') });
});

test('the configurations without a launch.json: the demo in the tools\' checkout, else the objects found', () => {
  const checkout = tree({ 'demo/demo.s': 0o644, 'demo/src/main.c': 0o644, 'editors/vscode/package.json': 0o644 });
  const demo = demoConfiguration(checkout);
  assert.strictEqual(demo.program, '${workspaceFolder}/build/demo/demo.cof');
  assert.strictEqual(demo.sourceDir, '${workspaceFolder}/demo/src');
  assert.strictEqual(demo.sim, true);

  const ws = tree({ 'out/app.cof': 0o644, 'src/main.c': 0o644, 'lib/x.cof': 0o644, 'lib/x.s': 0o644 });
  assert.strictEqual(demoConfiguration(ws), undefined);
  const configs = objectConfigurations(ws, [path.join(ws, 'out/app.cof'), path.join(ws, 'lib/x.cof')], undefined);
  assert.deepStrictEqual(configs.map((c) => [c.name, c.program, c.sourceDir, Boolean(c.sim)]), [
    ['out/app.cof on the virtual ICD', '${workspaceFolder}/out/app.cof', '${workspaceFolder}', true],
    ['out/app.cof on the ICD', '${workspaceFolder}/out/app.cof', '${workspaceFolder}', false],
    ['lib/x.cof on the virtual ICD', '${workspaceFolder}/lib/x.cof', '${workspaceFolder}/lib', true],
    ['lib/x.cof on the ICD', '${workspaceFolder}/lib/x.cof', '${workspaceFolder}/lib', false],
  ]);
  // The folder of the source in the editor wins.
  const withEditor = objectConfigurations(ws, [path.join(ws, 'out/app.cof')], path.join(ws, 'src'));
  assert.strictEqual(withEditor[0].sourceDir, '${workspaceFolder}/src');
});
