// icddap driven by the Debug Adapter Protocol's own test client, against
// icdsim + icdserver on the demo program. CTest runs it (run-tests) with
// ICDDAP, DEMO_OBJECT and DEMO_SOURCE_DIR set.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { DebugClient } = require('@vscode/debugadapter-testsupport');

const ICDDAP = process.env.ICDDAP;
const PROGRAM = process.env.DEMO_OBJECT;
const SOURCE_DIR = process.env.DEMO_SOURCE_DIR;
const MAIN_C = path.join(SOURCE_DIR, 'main.c');
const WAIT_MS = 30000;  // generous: the machine is shared
const TEST_MS = 120000;

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch (e) {
    return e.code === 'EPERM';
  }
}

async function until(condition, ms) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (condition()) return true;
    await new Promise((r) => setTimeout(r, 50));
  }
  return condition();
}

// Starts icddap, launches the demo on icdsim stopped at its entry, and
// collects the process ids that icddap reports.
async function startSession(extra = {}) {
  const dc = new DebugClient('/usr/bin/env', ICDDAP, 'morvak16');
  dc.defaultTimeout = WAIT_MS;
  const pids = {};
  const output = [];
  const data = [];
  dc.on('output', (e) => {
    output.push(e.body.output);
    if (e.body.data) data.push(e.body.data);
    const m = /started (icdsim|icdserver) \(process (\d+)\)/.exec(e.body.output);
    if (m) pids[m[1]] = Number(m[2]);
  });
  await dc.start();
  const stopped = dc.waitForEvent('stopped');
  await Promise.all([
    dc.configurationSequence(),
    dc.launch({ program: PROGRAM, sourceDir: SOURCE_DIR, sim: true, stopOnEntry: true, voltage: 5, ...extra }),
  ]);
  const entry = await stopped;
  assert.strictEqual(entry.body.reason, 'entry');
  return { dc, pids, output, data };
}

async function topFrame(dc) {
  const r = await dc.stackTraceRequest({ threadId: 1 });
  assert.strictEqual(r.body.stackFrames.length, 1);
  return r.body.stackFrames[0];
}

async function stepAndWait(dc, request, reason = 'step') {
  const stopped = dc.waitForEvent('stopped');
  await request();
  const e = await stopped;
  assert.strictEqual(e.body.reason, reason);
  return topFrame(dc);
}

// A request's response as it came, failed or not (the test client's
// requests reject a failure with its message only).
function rawRequest(dc, command, args) {
  return new Promise((resolve) => dc.doSend(command, args, resolve));
}

async function endSession(s) {
  try {
    await s.dc.disconnectRequest({});
  } catch (e) {
    // the session may be over already
  }
  s.dc.stopAdapter();
}

test('launch stops on entry; the breakpoint set last is armed, across files', { timeout: TEST_MS }, async () => {
  const s = await startSession();
  try {
    const threads = await s.dc.threadsRequest();
    assert.strictEqual(threads.body.threads.length, 1);
    let frame = await topFrame(s.dc);
    assert.strictEqual(frame.line, 37);
    assert.strictEqual(frame.source.path, MAIN_C);
    assert.strictEqual(frame.instructionPointerReference, '0x0000');
    assert.strictEqual(frame.name, 'main', 'the reset vector is named by the routine it leads to');

    // The editor sends a file's lines sorted, all of them each time.
    const set = async (lines) => (await s.dc.setBreakpointsRequest({
      source: { path: MAIN_C }, breakpoints: lines.map((line) => ({ line })),
    })).body.breakpoints;
    const states = (bps) => bps.map((b) => [b.line, b.verified]);
    let bps = await set([44]);
    assert.deepStrictEqual(states(bps), [[44, true]]);
    // One added above the armed one is set later: it is armed.
    bps = await set([42, 44]);
    assert.deepStrictEqual(states(bps), [[42, true], [44, false]]);
    assert.match(bps[1].message, /one breakpoint.*main\.c:42/);
    // 41 ("for (;;) {") has no code: it moves to 42; past line 47 there is none.
    bps = await set([41, 42, 44, 48]);
    assert.deepStrictEqual(states(bps), [[42, true], [42, false], [44, false], [48, false]]);
    assert.match(bps[3].message, /no code/);
    // The armed ones removed: 44, the latest left, is armed again.
    bps = await set([44, 48]);
    assert.deepStrictEqual(states(bps), [[44, true], [48, false]]);
    const at44 = bps[0].id;

    // An instruction breakpoint set later wins; the editor hears that 44 is
    // off, and on again when the instruction breakpoint goes.
    let changed = s.dc.waitForEvent('breakpoint');
    const ins = await s.dc.customRequest('setInstructionBreakpoints', { breakpoints: [{ instructionReference: '0x0008' }] });
    assert.strictEqual(ins.body.breakpoints[0].verified, true);
    assert.deepStrictEqual([(await changed).body.breakpoint.id, (await changed).body.breakpoint.verified], [at44, false]);
    changed = s.dc.waitForEvent('breakpoint');
    await s.dc.customRequest('setInstructionBreakpoints', { breakpoints: [] });
    assert.deepStrictEqual([(await changed).body.breakpoint.id, (await changed).body.breakpoint.verified], [at44, true]);

    const stopped = s.dc.waitForEvent('stopped');
    await s.dc.continueRequest({ threadId: 1 });
    const hit = await stopped;
    assert.strictEqual(hit.body.reason, 'breakpoint');
    assert.strictEqual(hit.body.description, 'Paused on breakpoint');
    assert.deepStrictEqual(hit.body.hitBreakpointIds, [at44]);
    assert.match(hit.body.text, /breakpoint at main\.c:44 hit; the ICD stops after the line's first instruction/);
    frame = await topFrame(s.dc);
    assert.strictEqual(frame.line, 44);
    assert.strictEqual(frame.name, 'main');
  } finally {
    await endSession(s);
  }
});

test('next moves by line, and by instruction with that granularity', { timeout: TEST_MS }, async () => {
  const s = await startSession();
  try {
    // From the reset vector (line 37) to main's first line, 39: two words.
    let frame = await stepAndWait(s.dc, () => s.dc.nextRequest({ threadId: 1 }));
    assert.strictEqual(frame.line, 39);
    assert.strictEqual(frame.instructionPointerReference, '0x000f');
    frame = await stepAndWait(s.dc, () => s.dc.nextRequest({ threadId: 1, granularity: 'instruction' }));
    assert.strictEqual(frame.line, 39, 'one instruction stays on the line');
    assert.strictEqual(frame.instructionPointerReference, '0x0010');
    frame = await stepAndWait(s.dc, () => s.dc.nextRequest({ threadId: 1 }));
    assert.strictEqual(frame.line, 40);
    assert.ok(s.output.some((line) => /stopped at main\.c:40 \(next\), pc 0x0011: MOV 0x22, R0/.test(line)), s.output.join(''));
    // stepOut in main(), an endless loop: refused at once, and the session goes on.
    await assert.rejects(s.dc.stepOutRequest({ threadId: 1 }), /main\(\) never returns \(endless loop at main\.c:42\)/);
    frame = await stepAndWait(s.dc, () => s.dc.stepInRequest({ threadId: 1 }));
    assert.strictEqual(frame.line, 42);
  } finally {
    await endSession(s);
  }
});

test('without stopOnEntry the target runs: no stop at the reset vector; restart says it continues', { timeout: TEST_MS }, async () => {
  const dc = new DebugClient('/usr/bin/env', ICDDAP, 'morvak16');
  dc.defaultTimeout = WAIT_MS;
  const stops = [];
  dc.on('stopped', (e) => stops.push(e.body));
  await dc.start();
  try {
    const init = await dc.initializeRequest();
    assert.strictEqual(init.body.supportsSteppingGranularity, true);
    const initialized = dc.waitForEvent('initialized');
    await dc.launchRequest({ program: PROGRAM, sourceDir: SOURCE_DIR, sim: true, voltage: 5 });
    await initialized;
    const continued = dc.waitForEvent('continued');
    await dc.configurationDoneRequest();
    await continued;
    await new Promise((r) => setTimeout(r, 1500));
    assert.deepStrictEqual(stops, [], 'no stop the user did not ask for');
    const paused = dc.waitForEvent('stopped');
    await dc.pauseRequest({ threadId: 1 });
    assert.strictEqual((await paused).body.reason, 'pause');
    const again = dc.waitForEvent('continued');
    await dc.restartRequest({});
    await again;
    await new Promise((r) => setTimeout(r, 1500));
    assert.strictEqual(stops.length, 1, JSON.stringify(stops));
  } finally {
    try { await dc.disconnectRequest({}); } catch (e) { /* over already */ }
    dc.stopAdapter();
  }
});

test('the source directory is checked at launch; the workspace folder is its default', { timeout: TEST_MS }, async () => {
  const dc = new DebugClient('/usr/bin/env', ICDDAP, 'morvak16');
  dc.defaultTimeout = WAIT_MS;
  await dc.start();
  try {
    await dc.initializeRequest();
    // The object's folder (the build's) holds no source of it.
    await assert.rejects(dc.launchRequest({ program: PROGRAM, sim: true }), /no source directory: .*main\.c.*sourceDir/);
    await assert.rejects(dc.launchRequest({ program: PROGRAM, sourceDir: path.dirname(PROGRAM), sim: true }),
      /none of the source files .*main\.c.* is in the sourceDir/);
    const initialized = dc.waitForEvent('initialized');
    await dc.launchRequest({ program: PROGRAM, workspaceFolder: SOURCE_DIR, sim: true, stopOnEntry: true });
    await initialized;
    const stopped = dc.waitForEvent('stopped');
    await dc.configurationDoneRequest();
    await stopped;
    const frame = (await dc.stackTraceRequest({ threadId: 1 })).body.stackFrames[0];
    assert.strictEqual(frame.source.path, MAIN_C);
  } finally {
    try { await dc.disconnectRequest({}); } catch (e) { /* over already */ }
    dc.stopAdapter();
  }
});

test('next, stepIn and stepOut across calls, into library code too', { timeout: TEST_MS }, async () => {
  const s = await startSession();
  try {
    await s.dc.setBreakpointsRequest({ source: { path: MAIN_C }, breakpoints: [{ line: 42 }] });
    // The call of tick() on line 42: the stop is reported inside it.
    let frame = await stepAndWait(s.dc, () => s.dc.continueRequest({ threadId: 1 }), 'breakpoint');
    await s.dc.setBreakpointsRequest({ source: { path: MAIN_C }, breakpoints: [] });
    assert.strictEqual(frame.line, 20);
    assert.strictEqual(frame.name, 'tick');
    frame = await stepAndWait(s.dc, () => s.dc.stepInRequest({ threadId: 1 }));
    assert.strictEqual(frame.line, 21);
    frame = await stepAndWait(s.dc, () => s.dc.stepOutRequest({ threadId: 1 }));
    assert.strictEqual(frame.line, 43);
    assert.strictEqual(frame.name, 'main');
    // On through delay(), whose code is library code: every stop stays in
    // main.c, and the loop comes round to line 42 again after the call.
    const lines = [];
    while (lines.length < 40 && !(lines.includes(46) && lines[lines.length - 1] === 42)) {
      frame = await stepAndWait(s.dc, () => s.dc.nextRequest({ threadId: 1 }));
      assert.strictEqual(frame.source.path, MAIN_C);
      lines.push(frame.line);
    }
    assert.ok(lines.includes(46) && lines[lines.length - 1] === 42, `the nexts went over delay(): ${lines}`);
  } finally {
    await endSession(s);
  }
});

test('pause while running', { timeout: TEST_MS }, async () => {
  const s = await startSession();
  try {
    await s.dc.setBreakpointsRequest({ source: { path: MAIN_C }, breakpoints: [{ line: 44 }] });
    await stepAndWait(s.dc, () => s.dc.continueRequest({ threadId: 1 }), 'breakpoint');
    await s.dc.setBreakpointsRequest({ source: { path: MAIN_C }, breakpoints: [] });
    await s.dc.continueRequest({ threadId: 1 });
    await new Promise((r) => setTimeout(r, 300));
    const stopped = s.dc.waitForEvent('stopped');
    await s.dc.pauseRequest({ threadId: 1 });
    assert.strictEqual((await stopped).body.reason, 'pause');
    const frame = await topFrame(s.dc);
    assert.strictEqual(frame.source.path, MAIN_C);
  } finally {
    await endSession(s);
  }
});

test('scopes, registers, peripherals, memory and the disassembly, read and written', { timeout: TEST_MS }, async () => {
  const s = await startSession();
  try {
    await s.dc.setBreakpointsRequest({ source: { path: MAIN_C }, breakpoints: [{ line: 44 }] });
    const frame = await stepAndWait(s.dc, () => s.dc.continueRequest({ threadId: 1 }), 'breakpoint');
    // main() has no locals: no Locals scope.
    const scopes = (await s.dc.scopesRequest({ frameId: frame.id })).body.scopes;
    assert.deepStrictEqual(scopes.map((x) => x.name), ['Globals', 'Registers', 'Peripherals']);
    const [globals, registers, peripherals] = scopes.map((x) => x.variablesReference);

    const regs = (await s.dc.variablesRequest({ variablesReference: registers })).body.variables;
    assert.deepStrictEqual(regs.map((v) => v.name), ['R0', 'R1', 'R2', 'R3', 'R4', 'R5', 'R6', 'R7', 'PSW', 'PCH', 'PC']);
    assert.strictEqual(regs[10].value, frame.instructionPointerReference);
    const r1 = await s.dc.setVariableRequest({ variablesReference: registers, name: 'R1', value: '0x5a' });
    assert.strictEqual(r1.body.value, '0x5a');
    // A register's bare name means the register when no symbol has it.
    assert.strictEqual((await s.dc.evaluateRequest({ expression: 'r1' })).body.result, '90');
    assert.strictEqual((await s.dc.evaluateRequest({ expression: '$r1', format: { hex: true } })).body.result, '0x5a');
    await assert.rejects(s.dc.setVariableRequest({ variablesReference: registers, name: 'PC', value: '1' }), /only R0\.\.R7/);

    // The equates' SFRs in address order, in hexadecimal.
    const sfrs = (await s.dc.variablesRequest({ variablesReference: peripherals })).body.variables;
    assert.deepStrictEqual(sfrs.map((v) => [v.name, v.memoryReference]),
      [['PCL', '0x0002'], ['PSW', '0x0003'], ['PORTB', '0x0006'], ['PCH', '0x000a']]);
    assert.match(sfrs[2].value, /^0x[0-9a-f]{2}$/);

    const vars = (await s.dc.variablesRequest({ variablesReference: globals })).body.variables;
    const names = vars.map((v) => v.name);
    for (const n of ['counter', 'limit', 'laps', 'seen', 'shown', 'total', 'last', 'cursor']) assert.ok(names.includes(n), `${n} in ${names}`);
    assert.strictEqual(vars.find((v) => v.name === 'limit').value, '4');
    const set = await s.dc.setVariableRequest({ variablesReference: globals, name: 'counter', value: '7' });
    assert.strictEqual(set.body.value, '7');
    assert.strictEqual((await s.dc.evaluateRequest({ expression: 'counter' })).body.result, '7');
    assert.strictEqual((await s.dc.evaluateRequest({ expression: '*0x20' })).body.result, '7');
    // print's expressions; the REPL shows a pointer's type as print does.
    for (const [expression, result] of [['seen[laps & 3] + 1', /^\d+$/], ['sizeof(last)', /^2$/], ['&seen[2]', /^\(unsigned char \*\) 0x27 <seen\+2>$/],
      ['tick', /^\{void \(\)\} 0x8 <tick>$/]]) {
      assert.match((await s.dc.evaluateRequest({ expression, context: 'repl' })).body.result, result, expression);
    }
    // Failures of what the editor asks by itself are quiet; of what the user
    // did, shown.
    for (const [command, args, shown] of [
      ['evaluate', { expression: 'nosuchname', context: 'hover' }, false],
      ['evaluate', { expression: 'nosuchname', context: 'watch' }, false],
      ['evaluate', { expression: 'nosuchname', context: 'repl' }, false],
      ['variables', { variablesReference: 'x' }, false],
      ['setVariable', { variablesReference: globals, name: 'counter', value: '300' }, true],
    ]) {
      const r = await rawRequest(s.dc, command, args);
      assert.strictEqual(r.success, false, command);
      assert.strictEqual(r.body.error.showUser, shown, `${command} ${JSON.stringify(args)}: ${r.message}`);
    }
    assert.match((await rawRequest(s.dc, 'evaluate', { expression: 'nosuchname', context: 'hover' })).message, /no symbol "nosuchname"/);
    assert.match((await rawRequest(s.dc, 'setVariable', { variablesReference: globals, name: 'counter', value: '300' })).message,
      /300 does not fit in unsigned char \(-128 to 255\)/);

    await s.dc.customRequest('writeMemory', { memoryReference: '0x25', data: Buffer.from([0xab, 0xcd]).toString('base64') });
    const mem = await s.dc.customRequest('readMemory', { memoryReference: '0x20', count: 8 });
    assert.strictEqual(mem.body.address, '0x0020');
    const bytes = Buffer.from(mem.body.data, 'base64');
    assert.strictEqual(bytes.length, 8);
    assert.strictEqual(bytes[0], 7);
    assert.strictEqual(bytes[1], 4);
    assert.deepStrictEqual([...bytes.subarray(5, 7)], [0xab, 0xcd]);

    const dis = await s.dc.disassembleRequest({
      memoryReference: frame.instructionPointerReference, instructionOffset: -3, instructionCount: 8, resolveSymbols: true,
    });
    const list = dis.body.instructions;
    assert.strictEqual(list.length, 8);
    const atPc = list[3];
    assert.strictEqual(atPc.address, frame.instructionPointerReference);
    assert.ok(atPc.instruction.length > 0);
    assert.strictEqual(atPc.location.path, MAIN_C);
    assert.strictEqual(atPc.line, 44);

    // Around the reset vector and the end of program memory (8192 words):
    // exactly the rows asked for, those outside padded with the address -1
    // (the editor leaves them out), the rest in order.
    for (const [ref, offset, valid] of [['0x0000', -5, [5, 10]], ['0x1ffe', 0, [0, 2]]]) {
      const rows = (await s.dc.disassembleRequest({ memoryReference: ref, instructionOffset: offset, instructionCount: 10 })).body.instructions;
      assert.strictEqual(rows.length, 10);
      rows.forEach((row, i) => {
        const inside = i >= valid[0] && i < valid[1];
        assert.strictEqual(row.address === '-1', !inside, `${ref}${offset} row ${i}: ${JSON.stringify(row)}`);
        if (inside) assert.strictEqual(Number(row.address), Number(ref) + offset + i);
      });
    }
  } finally {
    await endSession(s);
  }
});

// typed_symbols.s: variables of every type, tick() with a parameter in R0, a
// parameter and a local in memory (the local hides the global "total") and a
// static.
test('typed variables: each type shown and written back, parts expanded, hexadecimal on request', { timeout: TEST_MS }, async () => {
  const s = await startSession({ program: process.env.TYPED_OBJECT, sourceDir: process.env.TYPED_SOURCE_DIR });
  try {
    await s.dc.setBreakpointsRequest({ source: { path: path.join(process.env.TYPED_SOURCE_DIR, 'typed.c') }, breakpoints: [{ line: 20 }] });
    const frame = await stepAndWait(s.dc, () => s.dc.continueRequest({ threadId: 1 }), 'breakpoint');
    assert.strictEqual(frame.name, 'tick');
    const scopes = (await s.dc.scopesRequest({ frameId: frame.id })).body.scopes;
    assert.deepStrictEqual(scopes.map((x) => x.name), ['Locals', 'Globals', 'Registers']);
    const [locals, globals] = scopes.map((x) => x.variablesReference);
    const list = async (ref, extra = {}) => (await s.dc.variablesRequest({ variablesReference: ref, ...extra })).body.variables;
    const row = async (ref, name) => (await list(ref)).find((v) => v.name === name);
    assert.deepStrictEqual((await list(locals)).map((v) => `${v.name}: ${v.type}`),
      ['step: unsigned char', 'times: int', 'total: long', 'calls: unsigned int']);

    // Each row written through setVariable, as the target holds it after, as
    // the view shows it and in hexadecimal; bytes low first.
    for (const [ref, name, value, shown, hex, bytes] of [
      [locals, 'step', '200', '200', '0xc8'],
      [locals, 'total', '-100000', '-100000', '0xfffe7960', [0x60, 0x79, 0xfe, 0xff]],
      [globals, 'total', '7', '7', '0x7', [7, 0]],
      [globals, 'i16', '-2', '-2', '0xfffe', [0xfe, 0xff]],
      [globals, 'u16', '0xbeef', '48879', '0xbeef'],
      [globals, 'l32', '0x12345678', '305419896', '0x12345678', [0x78, 0x56, 0x34, 0x12]],
      [globals, 'ul32', '4294967295', '4294967295', '0xffffffff'],
      [globals, 'ch', "'A'", "65 'A'", '0x41'],
      [globals, 'sc', '-128', "-128 '\\200'", '0x80'],
      [globals, 'sh16', '-300', '-300', '0xfed4'],
      [globals, 'f32', '1.5', '1.5', '0x3fc00000', [0, 0, 0xc0, 0x3f]],
      [globals, 'm', 'STOPPED', 'STOPPED', '0x7'],
      [globals, 'p', '&pt', '0x56 <pt>', '0x56'],
      [globals, 'cp', '&grid[1][1]', '0x5e <grid+4>', '0x5e'],
      [globals, 'fp', 'tick', '0x3 <tick>', '0x3'],
    ]) {
      const what = `${name} = ${value}`;
      const set = await s.dc.setVariableRequest({ variablesReference: ref, name, value });
      assert.strictEqual(set.body.value, shown, what);
      const now = await row(ref, name);
      assert.strictEqual(now.value, shown, what);
      assert.strictEqual((await list(ref, { format: { hex: true } })).find((v) => v.name === name).value, hex, what);
      if (bytes) {
        const mem = await s.dc.customRequest('readMemory', { memoryReference: now.memoryReference, count: bytes.length });
        assert.deepStrictEqual([...Buffer.from(mem.body.data, 'base64')], bytes, what);
      }
    }
    assert.strictEqual((await s.dc.evaluateRequest({ expression: '$r0' })).body.result, '200', 'step is held in R0');

    // Structs, arrays of two dimensions, bit fields, unions and pointers
    // expand; their parts are written where they are listed.
    const expand = async (ref, ...names) => {
      for (const name of names) ref = (await list(ref)).find((v) => v.name === name).variablesReference;
      return ref;
    };
    const pt = await expand(globals, 'pt');
    await s.dc.setVariableRequest({ variablesReference: pt, name: 'y', value: '-4' });
    const grid1 = await expand(globals, 'grid', '[1]');
    await s.dc.setVariableRequest({ variablesReference: grid1, name: '[2]', value: '6' });
    const fl = await expand(globals, 'fl');
    await s.dc.setVariableRequest({ variablesReference: fl, name: 'level', value: '5' });
    await assert.rejects(s.dc.setVariableRequest({ variablesReference: fl, name: 'level', value: '8' }), /does not fit in a bit field/);
    await s.dc.customRequest('setExpression', { expression: 'w.whole', value: '0x1234' });
    await s.dc.customRequest('setExpression', { expression: 'n1.next', value: '&n2' });
    await s.dc.customRequest('setExpression', { expression: 'n2.value', value: '20' });
    const shownRows = Object.fromEntries((await list(globals)).map((v) => [v.name, v.value]));
    assert.strictEqual(shownRows.pt, '{x = 0, y = -4}');
    assert.strictEqual(shownRows.grid, '{{0, 0, 0}, {0, 0, 6}}');
    assert.match(shownRows.fl, /^\{ready = 0, level = 5, /);
    assert.strictEqual(shownRows.w, '{whole = 4660, bytes = {52, 18}}');
    // A pointer to a struct expands into the members it points to; the
    // evaluateName of each part is an expression that gives it.
    const next = (await list(await expand(globals, 'n1'))).find((v) => v.name === 'next');
    assert.strictEqual(next.memoryReference, '0x0071');
    const pointee = await list(next.variablesReference);
    assert.deepStrictEqual(pointee.map((v) => [v.evaluateName, v.value]), [['n1.next->value', '20'], ['n1.next->next', '0x0']]);
    assert.deepStrictEqual((await list(await expand(globals, 'cp'))).map((v) => [v.name, v.value]), [['*cp', '0']]);

    // A big array is listed in the slices the editor asks for.
    const big = (await list(globals)).find((v) => v.name === 'big');
    assert.strictEqual(big.indexedVariables, 300);
    const slice = await list(big.variablesReference, { filter: 'indexed', start: 250, count: 50 });
    assert.deepStrictEqual([slice.length, slice[0].name, slice[49].evaluateName], [50, '[250]', 'big[299]']);

    // evaluate gives what print gives, expandable where the variables are.
    const e = await s.dc.evaluateRequest({ expression: 'pts', context: 'watch' });
    assert.strictEqual(e.body.type, 'struct point [2]');
    assert.strictEqual((await list(e.body.variablesReference)).length, 2);
    assert.strictEqual((await s.dc.evaluateRequest({ expression: 'p->y * 2', context: 'hover' })).body.result, '-8');
    assert.strictEqual((await s.dc.evaluateRequest({ expression: '(enum mode) 1', format: { hex: true } })).body.result, '0x1');
  } finally {
    await endSession(s);
  }
});

test('the server dying mid-session ends the session', { timeout: TEST_MS }, async () => {
  const s = await startSession();
  try {
    assert.ok(s.pids.icdserver > 0);
    const terminated = s.dc.waitForEvent('terminated');
    process.kill(s.pids.icdserver, 'SIGKILL');
    await terminated;
    assert.ok(s.output.some((line) => /icddap: .*(closed|ended)/.test(line)), s.output.join(''));
    await assert.rejects(s.dc.nextRequest({ threadId: 1 }), /over/);
    assert.ok(await until(() => !alive(s.pids.icdsim), WAIT_MS), 'icdsim ended');
  } finally {
    await endSession(s);
  }
});

test('a fatal error of the server (stoped$unexpected) ends the session with its message', { timeout: TEST_MS }, async () => {
  // The virtual ICD hangs up after 200 requests: the server's link fails.
  const s = await startSession({ simArguments: ['--hang-up-after', '200'] });
  try {
    let over = false;
    const exited = s.dc.waitForEvent('exited', 4 * WAIT_MS);
    const terminated = s.dc.waitForEvent('terminated', 4 * WAIT_MS).then(() => { over = true; });
    for (let i = 0; i < 100 && !over; i++) {
      try {
        const stopped = s.dc.waitForEvent('stopped');
        await s.dc.nextRequest({ threadId: 1 });
        await Promise.race([stopped, terminated]);
      } catch (e) {
        break;  // the session ended under the request
      }
    }
    await terminated;
    assert.strictEqual((await exited).body.exitCode, 255);
    const text = s.output.join('');
    // The server's words in plain English, its own kept in the output's data.
    assert.match(text, /icdserver: the ICD did not acknowledge frames; the link gave up/);
    assert.ok(s.data.some((d) => /send date Error/.test(d.original)), JSON.stringify(s.data));
    assert.match(text, /icddap: .*fatal error \(stoped\$unexpected\)/);
  } finally {
    await endSession(s);
  }
});

test('restart, and a breakpoint by instruction address', { timeout: TEST_MS }, async () => {
  const s = await startSession();
  try {
    // tick() starts at word 0x0008 (main.c line 20).
    const set = await s.dc.customRequest('setInstructionBreakpoints', { breakpoints: [{ instructionReference: '0x0008' }] });
    assert.strictEqual(set.body.breakpoints[0].verified, true);
    let frame = await stepAndWait(s.dc, () => s.dc.continueRequest({ threadId: 1 }), 'breakpoint');
    // The ICD stops once the instruction at the break address has run.
    assert.strictEqual(frame.instructionPointerReference, '0x0009');
    assert.strictEqual(frame.line, 21);
    // A source breakpoint replaces it, and the editor hears so.
    const changed = s.dc.waitForEvent('breakpoint');
    await s.dc.setBreakpointsRequest({ source: { path: MAIN_C }, breakpoints: [{ line: 44 }] });
    assert.strictEqual((await changed).body.breakpoint.verified, false);
    frame = await stepAndWait(s.dc, () => s.dc.restartRequest({}), 'entry');
    assert.strictEqual(frame.line, 37);
  } finally {
    await endSession(s);
  }
});

test('input that is no request gets error responses, and icddap goes on', { timeout: TEST_MS }, async () => {
  const child = spawn(ICDDAP, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  let received = '';
  child.stdout.on('data', (d) => { received += d.toString('utf8'); });
  const frame = (body) => `Content-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`;
  child.stdin.write(frame('{"seq": 1, "type": "request", "comm'));          // no JSON
  child.stdin.write('Content-Length: zz\r\n\r\n');                            // a bad header
  child.stdin.write(`Content-Length: ${64 << 20}\r\n\r\n`);                   // too long: dropped as it comes
  child.stdin.write(Buffer.alloc(1 << 20, 0x41));
  child.stdin.write(Buffer.alloc((64 << 20) - (1 << 20), 0x42));
  child.stdin.write(frame('[1, 2, 3]'));                                      // JSON, but no request
  child.stdin.write(frame(`{"seq": ${'['.repeat(500000)}${']'.repeat(500000)}}`)); // nested too deep
  child.stdin.write(frame('{"seq": 9, "type": "request", "command": "initialize", "arguments": {}}'));
  assert.ok(await until(() => /"command":"initialize"/.test(received), WAIT_MS), received);
  const messages = received.split(/Content-Length: \d+\r\n\r\n/).filter(Boolean).map((t) => JSON.parse(t));
  const errors = messages.filter((m) => m.type === 'response' && m.success === false);
  assert.strictEqual(errors.length, 5, received);
  assert.match(errors[0].message, /no JSON/);
  assert.match(errors[2].message, /more than/);
  assert.match(errors[4].message, /nested deeper/);
  const init = messages.find((m) => m.command === 'initialize');
  assert.strictEqual(init.success, true);
  assert.strictEqual(init.request_seq, 9);
  child.stdin.end();
  const code = await new Promise((r) => child.on('exit', r));
  assert.strictEqual(code, 0);
});

test('disconnect leaves nothing running', { timeout: TEST_MS }, async () => {
  const s = await startSession();
  assert.ok(s.pids.icdserver > 0 && s.pids.icdsim > 0);
  await s.dc.continueRequest({ threadId: 1 });
  await s.dc.disconnectRequest({});
  assert.ok(await until(() => !alive(s.pids.icdserver) && !alive(s.pids.icdsim), WAIT_MS), 'icdserver and icdsim ended');
  s.dc.stopAdapter();
});

test('a program that cannot be read fails the launch with the reason', { timeout: TEST_MS }, async () => {
  const dc = new DebugClient('/usr/bin/env', ICDDAP, 'morvak16');
  dc.defaultTimeout = WAIT_MS;
  await dc.start();
  try {
    await dc.initializeRequest();
    await assert.rejects(dc.launchRequest({ program: path.join(SOURCE_DIR, 'main.c'), sim: true }), /cannot read the program/);
  } finally {
    dc.stopAdapter();
  }
});
