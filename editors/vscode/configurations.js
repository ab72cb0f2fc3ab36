// The debug configurations that the extension offers without a launch.json:
// the demo's in the morvak16 tools' own checkout, else one for the virtual
// ICD and one for an ICD for each COFF object found. Paths are written with
// ${workspaceFolder}, so that a configuration saved to launch.json stays
// valid when the folder moves. Plain Node, no vscode module.
'use strict';

const fs = require('fs');
const path = require('path');

const TYPE = 'morvak16';
const SOURCE = /\.(c|h|s|asm|m16)$/i;

function exists(file) {
  try {
    fs.statSync(file);
    return true;
  } catch (e) {
    return false;
  }
}

function inFolder(root, file) {
  const rel = path.relative(root, file).split(path.sep).join('/');
  return rel ? '${workspaceFolder}/' + rel : '${workspaceFolder}';
}

// The checkout of the tools: the demo's object (built into build/demo) and
// its sources.
function demoConfiguration(root) {
  const marks = ['demo/demo.s', 'demo/src/main.c', 'editors/vscode/package.json'];
  if (!marks.every((m) => exists(path.join(root, m)))) return undefined;
  return {
    type: TYPE,
    request: 'launch',
    name: 'Demo on the virtual ICD',
    program: '${workspaceFolder}/build/demo/demo.cof',
    sourceDir: '${workspaceFolder}/demo/src',
    sim: true,
    stopOnEntry: true,
    voltage: 5,
  };
}

function holdsSources(dir) {
  try {
    return fs.readdirSync(dir).some((f) => SOURCE.test(f));
  } catch (e) {
    return false;
  }
}

// For each object: its sources are in activeDir (the folder of the file in
// the editor) when given, else beside the object, else the folder's root.
function objectConfigurations(root, objects, activeDir) {
  const list = [];
  for (const object of objects.slice(0, 4)) {
    const objDir = path.dirname(object);
    const sourceDir = activeDir || (holdsSources(objDir) ? objDir : root);
    const rel = path.relative(root, object).split(path.sep).join('/');
    const common = { type: TYPE, request: 'launch', program: inFolder(root, object), sourceDir: inFolder(root, sourceDir) };
    list.push({ ...common, name: `${rel} on the virtual ICD`, sim: true, stopOnEntry: true });
    list.push({ ...common, name: `${rel} on the ICD`, voltage: 5, stopOnEntry: true });
  }
  return list;
}

// What launch.json starts with when nothing was found.
function defaultConfiguration() {
  return {
    type: TYPE,
    request: 'launch',
    name: 'Debug on the virtual ICD',
    program: '${workspaceFolder}/program.cof',
    sourceDir: '${workspaceFolder}',
    sim: true,
    stopOnEntry: true,
  };
}

module.exports = { demoConfiguration, objectConfigurations, defaultConfiguration };
