// Starts icddap for sessions of the debugger type morvak16: the program is
// the setting morvak16.icddapPath (default: icddap from PATH).
'use strict';

const vscode = require('vscode');

function activate(context) {
  context.subscriptions.push(
    // icddap takes the workspace folder as the default source directory.
    vscode.debug.registerDebugConfigurationProvider('morvak16', {
      resolveDebugConfiguration(folder, config) {
        if (folder && !config.workspaceFolder) {
          config.workspaceFolder = folder.uri.fsPath;
        }
        return config;
      },
    }),
  );
  context.subscriptions.push(
    vscode.debug.registerDebugAdapterDescriptorFactory('morvak16', {
      createDebugAdapterDescriptor() {
        const program = vscode.workspace.getConfiguration('morvak16').get('icddapPath') || 'icddap';
        return new vscode.DebugAdapterExecutable(program, []);
      },
    }),
  );
}

function deactivate() {}

module.exports = { activate, deactivate };
