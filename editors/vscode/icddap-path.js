// Finds the icddap program that the setting morvak16.icddapPath names, as
// the extension host will start it: ${workspaceFolder}, ${userHome},
// ${env:NAME} and a leading ~ substituted, a relative path taken from the
// workspace folder, a bare name looked up in PATH. Plain Node, no vscode
// module, so that it runs in tests as it is.
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');

const SETTING = 'morvak16.icddapPath';

function substitute(text, workspaceFolder, env) {
  let missing;
  let out = text.replace(/\$\{(workspaceFolder|userHome|env:([^}]*))\}/g, (all, name, envName) => {
    if (name === 'workspaceFolder') {
      if (!workspaceFolder) missing = '${workspaceFolder} (no folder is open)';
      return workspaceFolder || '';
    }
    if (name === 'userHome') return os.homedir();
    return env[envName] || '';
  });
  if (out === '~' || out.startsWith('~/') || out.startsWith('~\\')) out = os.homedir() + out.slice(1);
  return { text: out, missing };
}

// What is wrong with a file as a program to start, or '' when nothing is.
function problem(file, platform) {
  let st;
  try {
    st = fs.statSync(file);
  } catch (e) {
    return 'no such file';
  }
  if (st.isDirectory()) return 'it is a directory';
  if (!st.isFile()) return 'it is no regular file';
  if (platform !== 'win32') {
    try {
      fs.accessSync(file, fs.constants.X_OK);
    } catch (e) {
      return 'it is not executable (chmod +x)';
    }
  }
  return '';
}

// Windows starts a name with any of PATHEXT's extensions.
function variants(file, platform, env) {
  if (platform !== 'win32' || path.extname(file)) return [file];
  const exts = (env.PATHEXT || '.EXE;.CMD;.BAT').split(';').filter(Boolean);
  return [file, ...exts.map((e) => file + e.toLowerCase())];
}

// { program } when it can be started, else { error } saying what was looked
// for and how to set the setting.
function findIcddap({ setting, workspaceFolder }, env = process.env, platform = process.platform) {
  const written = (setting || 'icddap').trim() || 'icddap';
  const how = `Build icddap (it lands in build/bin) and set ${SETTING} to its full path, ` +
    'for example "${workspaceFolder}/build/bin/icddap" or "~/morvak16/build/bin/icddap".';
  const { text, missing } = substitute(written, workspaceFolder, env);
  if (missing) {
    return { error: `morvak16: cannot start icddap: the setting ${SETTING} ("${written}") names ${missing}. ${how}` };
  }
  const hasDir = /[\\/]/.test(text);
  if (hasDir) {
    const file = path.isAbsolute(text) || !workspaceFolder ? path.resolve(text) : path.resolve(workspaceFolder, text);
    let why = '';
    for (const candidate of variants(file, platform, env)) {
      why = problem(candidate, platform);
      if (!why) return { program: candidate };
      if (why !== 'no such file') break;
    }
    const shown = written === file ? '' : ` (the setting ${SETTING} is "${written}")`;
    return { error: `morvak16: cannot start icddap: ${file}: ${why}${shown}. ${how}` };
  }
  const dirs = (env.PATH || env.Path || '').split(path.delimiter).filter(Boolean);
  for (const dir of dirs) {
    for (const candidate of variants(path.join(dir, text), platform, env)) {
      if (!problem(candidate, platform)) return { program: candidate };
    }
  }
  const shownDirs = dirs.length > 8 ? `${dirs.slice(0, 8).join(path.delimiter)}${path.delimiter}...` : dirs.join(path.delimiter);
  return {
    error: `morvak16: cannot start icddap: "${text}" is not on the PATH that VS Code's extension host sees ` +
      `(${shownDirs || 'empty'}); remote and desktop sessions often get a shorter PATH than a shell. ${how}`,
  };
}

module.exports = { findIcddap };
