// The morvak16 debugger in VS Code: starts icddap for sessions of the debug
// type morvak16, and gives F5 a configuration when the workspace has no
// launch.json (the workspace's object and sources, or the demo's when the
// workspace is the morvak16 tools' own checkout).
'use strict';

const vscode = require('vscode');
const fs = require('fs');
const path = require('path');
const { findIcddap } = require('./icddap-path');
const { demoConfiguration, objectConfigurations, defaultConfiguration } = require('./configurations');

const TYPE = 'morvak16';

// The setting as the user wrote it, and the folder that ${workspaceFolder}
// stands for in it.
function icddapSetting(folder) {
  const setting = vscode.workspace.getConfiguration(TYPE, folder).get('icddapPath') || 'icddap';
  const base = folder || (vscode.workspace.workspaceFolders || [])[0];
  return { setting, workspaceFolder: base ? base.uri.fsPath : undefined };
}

// Shows why icddap cannot be started, with a button to the setting.
async function reportMissingIcddap(message) {
  const open = 'Open Settings';
  const choice = await vscode.window.showErrorMessage(message, open);
  if (choice === open) {
    await vscode.commands.executeCommand('workbench.action.openSettings', `${TYPE}.icddapPath`);
  }
}

// The workspace's COFF objects (*.cof), the newest first; build trees are
// where they usually are, so they are not excluded.
async function findObjects(folder) {
  const pattern = new vscode.RelativePattern(folder, '**/*.cof');
  const uris = await vscode.workspace.findFiles(pattern, '**/{node_modules,.git}/**', 20);
  const withTimes = uris.map((u) => {
    let mtime = 0;
    try { mtime = fs.statSync(u.fsPath).mtimeMs; } catch (e) { /* gone since */ }
    return { file: u.fsPath, mtime };
  });
  withTimes.sort((a, b) => b.mtime - a.mtime);
  return withTimes.map((x) => x.file);
}

// The directory of the C or assembler file in the active editor, when it
// lies in the folder: where the user's sources are.
function activeSourceDir(folder) {
  const editor = vscode.window.activeTextEditor;
  if (!editor || editor.document.uri.scheme !== 'file') return undefined;
  if (!['c', 'morvak16-asm'].includes(editor.document.languageId)) return undefined;
  const file = editor.document.uri.fsPath;
  const rel = path.relative(folder.uri.fsPath, file);
  return rel.startsWith('..') || path.isAbsolute(rel) ? undefined : path.dirname(file);
}

// Configurations for a folder: the demo's in the project's own checkout,
// else one pair (virtual ICD, ICD) for each object found.
async function configurationsFor(folder) {
  if (!folder) return [];
  const demo = demoConfiguration(folder.uri.fsPath);
  if (demo) return [demo];
  const objects = await findObjects(folder);
  return objectConfigurations(folder.uri.fsPath, objects, activeSourceDir(folder));
}

const initialProvider = {
  async provideDebugConfigurations(folder) {
    const found = await configurationsFor(folder);
    return found.length ? found : [defaultConfiguration()];
  },
};

const dynamicProvider = {
  provideDebugConfigurations(folder) {
    return configurationsFor(folder);
  },
};

// icddap takes the workspace folder as the default source directory.
function withWorkspaceFolder(folder, config) {
  if (folder && !config.workspaceFolder) {
    config.workspaceFolder = folder.uri.fsPath;
  }
  return config;
}

const resolver = {
  // F5 without a launch.json gives an empty configuration: it becomes the
  // folder's first one. Missing attributes of a given one get defaults.
  async resolveDebugConfiguration(folder, config) {
    folder = folder || (vscode.workspace.workspaceFolders || [])[0];
    if (!config.type && !config.request && !config.name) {
      const found = await configurationsFor(folder);
      if (!found.length) {
        await vscode.window.showErrorMessage(
          'morvak16: no COFF object (*.cof) in the workspace to debug: build the program, or add a ' +
          'launch.json with "program" (Run and Debug: create a launch.json file).');
        return undefined;
      }
      return withWorkspaceFolder(folder, found[0]);
    }
    config.type = config.type || TYPE;
    config.request = config.request || 'launch';
    config.name = config.name || 'morvak16';
    if (!config.program) {
      const found = await configurationsFor(folder);
      const first = found.find((c) => c.request === config.request) || found[0];
      if (!first) {
        await vscode.window.showErrorMessage(
          'morvak16: the configuration has no "program" (the COFF object to debug), and the workspace has no *.cof file.');
        return undefined;
      }
      config.program = first.program;
      if (!config.sourceDir) config.sourceDir = first.sourceDir;
    }
    return withWorkspaceFolder(folder, config);
  },

  // Before the session starts: icddap must be there, or the user hears why.
  async resolveDebugConfigurationWithSubstitutedVariables(folder, config) {
    const found = findIcddap(icddapSetting(folder));
    if (found.error) {
      await reportMissingIcddap(found.error);
      return undefined;
    }
    return config;
  },
};

function activate(context) {
  context.subscriptions.push(
    vscode.debug.registerDebugConfigurationProvider(TYPE, initialProvider,
      vscode.DebugConfigurationProviderTriggerKind.Initial),
    vscode.debug.registerDebugConfigurationProvider(TYPE, dynamicProvider,
      vscode.DebugConfigurationProviderTriggerKind.Dynamic),
    vscode.debug.registerDebugConfigurationProvider(TYPE, resolver),
    vscode.debug.registerDebugAdapterDescriptorFactory(TYPE, {
      createDebugAdapterDescriptor(session) {
        const found = findIcddap(icddapSetting(session.workspaceFolder));
        if (found.error) {
          throw new Error(found.error);
        }
        return new vscode.DebugAdapterExecutable(found.program, []);
      },
    }),
  );
}

function deactivate() {}

module.exports = { activate, deactivate };
