// Loaded into every node process of a launched command through NODE_OPTIONS.
// On the main thread of a process that runs the user's code it opens the
// inspector on a port the system picks, reports the process to the launcher
// and waits for a debugger, all before the user's first line runs. Tools that
// only start other processes (npm, nodemon, the --watch supervisor) run on
// untouched. Nothing here may throw into the user's program.
'use strict';

// The helper: reports, then on "ok" leaves; on anything else, or nothing in
// time, connects to the process's own inspector and sends the "run".
const REPORTER = `
  const net = require('net');
  const settings = JSON.parse(process.argv[1]);
  let done = false;
  const timer = setTimeout(release, settings.deadline);
  const socket = net.connect(settings.port, settings.host, () => socket.end(settings.text));
  let answer = '';
  socket.setEncoding('utf8');
  socket.on('data', (chunk) => { answer += chunk; });
  socket.on('end', () => { if (answer.startsWith('ok')) finish(); else release(); });
  socket.on('error', release);

  function finish() {
    done = true;
    clearTimeout(timer);
    socket.destroy();
  }

  function release() {
    if (done) return;
    finish();
    const target = new URL(settings.wsUrl);
    const inspector = net.connect(Number(target.port), target.hostname, () => inspector.write(
      'GET ' + target.pathname + ' HTTP/1.1\\r\\nHost: ' + target.host + '\\r\\nUpgrade: websocket\\r\\n' +
      'Connection: Upgrade\\r\\nSec-WebSocket-Key: dm9ycGVsIGluc3BlY3Rvcg==\\r\\nSec-WebSocket-Version: 13\\r\\n\\r\\n'));
    let head = '';
    let sent = false;
    inspector.on('data', (chunk) => {
      if (sent) return inspector.end();  // the answer: the process runs
      head += chunk.toString('latin1');
      if (!head.includes('\\r\\n\\r\\n')) return;
      sent = true;
      inspector.write(maskedTextFrame(JSON.stringify({ id: 1, method: 'Runtime.runIfWaitingForDebugger' })));
    });
    inspector.on('error', () => {});
  }

  function maskedTextFrame(text) {
    const payload = Buffer.from(text);
    const mask = Buffer.from([0x76, 0x6f, 0x72, 0x70]);
    const header = Buffer.from([0x81, 0x80 | payload.length]);  // short commands only
    return Buffer.concat([header, mask, payload.map((byte, i) => byte ^ mask[i % 4])]);
  }
`;

(function () {
  // deno reads NODE_OPTIONS too, but has its own inspector flag, and its
  // permissions may refuse us even the environment.
  if (typeof Deno !== 'undefined') return;
  const channel = process.env.VORPEL_INSPECTOR_REPORT;
  if (!channel) return;
  const workerThreads = require('worker_threads');
  if (!workerThreads.isMainThread) return;

  const path = require('path');
  const mainScript = process.argv[1] ? path.resolve(process.argv[1]) : '';

  if (isTool()) return;

  const inspector = require('inspector');
  try {
    if (!inspector.url()) inspector.open(0, '127.0.0.1', false);
  } catch (_) {
    return;  // the port could not be opened: run without a debugger
  }
  const wsUrl = inspector.url();
  if (!wsUrl) return;

  const separator = channel.indexOf('/');
  const report = JSON.stringify({
    secret: channel.slice(separator + 1),
    pid: process.pid,
    ppid: process.ppid,
    ws: wsUrl,
    title: [process.argv0, ...process.execArgv, ...process.argv.slice(1)].join(' '),
    url: mainScript ? require('url').pathToFileURL(mainScript).href : '',
  }) + '\n';
  if (startReporter(channel.slice(0, separator), report, wsUrl)) inspector.waitForDebugger();

  // npm, npx, yarn, pnpm, corepack and nodemon only start the real program;
  // so does node's --watch supervisor (its child runs without --watch and with
  // WATCH_REPORT_DEPENDENCIES set).
  function isTool() {
    if (process.execArgv.some((a) => a === '--watch' || a.startsWith('--watch-path')) &&
        !process.env.WATCH_REPORT_DEPENDENCIES) {
      return true;
    }
    if (!mainScript) return false;
    const base = path.basename(mainScript).replace(/\.(c|m)?js$/, '');
    if (/^(npm|npx|pnpm|pnpx|yarn|yarnpkg|corepack|nodemon)(-cli)?$/.test(base)) return true;
    if (/^yarn-[0-9.]+.*$/.test(base)) return true;  // a yarn release kept in the project
    const parts = mainScript.split(path.sep);
    const at = parts.lastIndexOf('node_modules');
    return at >= 0 && /^(npm|pnpm|yarn|corepack|nodemon)$/.test(parts[at + 1] || '') &&
           /^(bin|dist)$/.test(parts[at + 2] || '');
  }

  // node has no blocking socket, and the debugger's "run" only counts once
  // this thread waits for it: so a helper process, started just before the
  // wait, sends the report. When the program does not take it in time, the
  // helper lets this process run itself, as a debugger would. (A worker
  // thread would do too, but one that ends while a debugger detaches can
  // crash node.) A program that has gone refuses the report at once; "in
  // time" is for one that is there but busy, as on a loaded machine, where a
  // few seconds would let the process run past the breakpoints it waits for.
  function startReporter(address, text, wsUrl) {
    const colon = address.lastIndexOf(':');
    const settings = JSON.stringify({
      host: address.slice(0, colon), port: Number(address.slice(colon + 1)), text, wsUrl, deadline: 30000,
    });
    try {
      const helper = require('child_process').spawn(process.execPath, ['-e', REPORTER, settings], {
        env: {}, stdio: 'ignore', windowsHide: true,
      });
      helper.on('error', () => {});
      helper.unref();
      return typeof helper.pid === 'number';
    } catch (_) {
      return false;
    }
  }
})();

// The name the inspector gives this script, whatever folder it was written to:
// the window keeps the script so named out of the debugger's view.
//# sourceURL=vorpel-inspector-preload.js
