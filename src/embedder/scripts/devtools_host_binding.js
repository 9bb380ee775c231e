// The DevToolsHost object the frontend's adapter (devtools_compatibility.js)
// talks to. Runs first in the document-start script, inside its guard; the
// program fills in the placeholder values. Everything the page asks for
// is posted to the program as "<token> <page> <JSON message>", where <page>
// names this load of the page: the program answers only the page that asked.
const token = __VORPEL_TOKEN__;
const page = Array.from(crypto.getRandomValues(new Uint32Array(4)), (n) => n.toString(16).padStart(8, '0')).join('');
const post = (text) => __VORPEL_POST__(text);
let zoomFactor = __VORPEL_ZOOM__;

const send = (message) => {
  try {
    post(token + ' ' + page + ' ' + message);
  } catch (e) {
    // The channel is gone (the page is being torn down): nothing to tell.
  }
};
const sendOwn = (method, params) => send(JSON.stringify({id: 0, method, params}));

// Page errors are collected only when the program keeps a log of them: the
// engine fixes check every style sheet for refused rules when they can report.
if (__VORPEL_REPORT_ERRORS__) {
  const describe = (value) => {
    if (value instanceof Error) return `${value.name}: ${value.message}${value.stack ? '\n' + value.stack : ''}`;
    try {
      return String(value);
    } catch (e) {
      return Object.prototype.toString.call(value);
    }
  };
  const reportPageError = (kind, text) => sendOwn('reportPageError', [String(kind), String(text)]);
  Object.defineProperty(globalThis, '__vorpelReportPageError', {value: reportPageError});
  window.addEventListener('error', (event) => {
    const where = event.filename ? ` (${event.filename}:${event.lineno}:${event.colno})` : '';
    reportPageError('exception', (event.error != null ? describe(event.error) : event.message) + where);
  });
  window.addEventListener('unhandledrejection', (event) => reportPageError('rejection', describe(event.reason)));
}

// A failure of the program's own work for the page (a save that could not be
// written): shown over the page until the user dismisses it.
const showFailure = (text) => {
  const show = () => {
    const banner = document.createElement('div');
    banner.setAttribute('role', 'alert');
    banner.style.cssText = 'position:fixed;z-index:2147483647;left:8px;right:8px;top:8px;padding:8px 32px 8px 12px;' +
        'background:#fce8e6;color:#a50e0e;border:1px solid #d93025;border-radius:4px;font:13px system-ui,sans-serif;' +
        'white-space:pre-wrap;box-shadow:0 2px 6px rgba(0,0,0,.3)';
    banner.textContent = text;
    const close = document.createElement('button');
    close.textContent = '\u00d7';
    close.setAttribute('aria-label', 'Dismiss');
    close.style.cssText = 'position:absolute;right:6px;top:4px;border:0;background:none;font-size:18px;cursor:pointer;color:inherit';
    close.onclick = () => banner.remove();
    banner.appendChild(close);
    document.body.appendChild(banner);
  };
  if (document.body) {
    show();
  } else {
    document.addEventListener('DOMContentLoaded', show, {once: true});
  }
};

const host = {
  sendMessageToEmbedder: (message) => send(String(message)),
  platform: () => __VORPEL_PLATFORM__,
  isHostedMode: () => false,
  zoomFactor: () => zoomFactor,
  copyText: (text) => sendOwn('copyText', [text === undefined || text === null ? '' : String(text)]),
  // The frontend is told to use its own menus once it has loaded; this is only reached before.
  showContextMenuAtPoint: () => {},
  isolatedFileSystem: () => null,
  upgradeDraggedFileSystemPermissions: () => {},
  // Called by the program, which runs its scripts only in the page they are for.
  embedderPage: page,
  embedderSetZoomFactor: (factor) => {
    zoomFactor = factor;
    window.dispatchEvent(new Event('resize'));
  },
  embedderShowFailure: showFailure,
  // After a piece of a file: the program reads the next one only when the page has taken this one.
  embedderPieceTaken: (read) => sendOwn('filePieceTaken', [read]),
};
Object.defineProperty(window, 'DevToolsHost', {value: Object.freeze(host), writable: false, configurable: false});
