// Checks of the UI test that wait for the adapter to support what they try.
// Each is switched here (or by its environment variable, 1 or 0):
//   lineSteps       F10 moves one source line. 'auto': on when icddap's
//                   initialize answer says supportsSteppingGranularity, which
//                   it states once next steps by lines (M16_UI_LINE_STEPS).
//   typedVariables  an array in the Variables view expands into its elements
//                   (M16_UI_TYPED_VARIABLES).
'use strict';

const { spawn } = require('child_process');

const FEATURES = {
  lineSteps: 'auto',
  typedVariables: true,
};

// icddap's capabilities: its answer to initialize.
function capabilities(icddap) {
  return new Promise((resolve) => {
    const child = spawn(icddap, [], { stdio: ['pipe', 'pipe', 'ignore'] });
    let text = '';
    const timer = setTimeout(() => { child.kill(); resolve({}); }, 10000);
    child.stdout.on('data', (d) => {
      text += d.toString('latin1');
      const m = /^Content-Length: (\d+)\r\n\r\n/.exec(text);
      if (!m || text.length < m[0].length + Number(m[1])) return;
      clearTimeout(timer);
      child.stdin.end();
      try {
        resolve(JSON.parse(text.substr(m[0].length, Number(m[1]))).body || {});
      } catch (e) {
        resolve({});
      }
    });
    child.on('error', () => { clearTimeout(timer); resolve({}); });
    const body = JSON.stringify({ seq: 1, type: 'request', command: 'initialize', arguments: { adapterID: 'morvak16' } });
    child.stdin.write(`Content-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`);
  });
}

function fromEnv(name) {
  const v = process.env[name];
  return v === undefined || v === '' ? undefined : v === '1' || v === 'true';
}

async function features(icddap) {
  let lineSteps = fromEnv('M16_UI_LINE_STEPS') ?? FEATURES.lineSteps;
  if (lineSteps === 'auto') lineSteps = Boolean((await capabilities(icddap)).supportsSteppingGranularity);
  const typedVariables = fromEnv('M16_UI_TYPED_VARIABLES') ?? FEATURES.typedVariables;
  return { lineSteps, typedVariables };
}

module.exports = { features, capabilities };
