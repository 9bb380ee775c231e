// Fixes for what this frontend, built for Chromium's engine and Chrome's own
// DevTools window, asks of ours.
(() => {
  'use strict';

  const report = (kind, text) => {
    try {
      globalThis.__vorpelReportPageError?.(kind, text);
    } catch (e) {
      // Reporting is diagnosis only; it never breaks the page.
    }
  };
  const pageOrigin = location.protocol + '//' + location.host + '/';

  // ---------------------------------------------------------------------------
  // Style rules.
  //
  // WebKit does not implement :host-context(). A sheet built with replaceSync
  // or replace silently loses every rule that uses it, and insertRule throws a
  // SyntaxError, which stops CodeMirror's style setup half way (it inserts its
  // rules one by one): the breakpoint gutter, the current-line mark and the
  // hover values are then never styled. So rules are rewritten before the
  // engine sees them, a rule the engine still refuses is replaced by one that
  // matches nothing at the same index (CodeMirror counts on the indexes), and
  // each refused rule is reported as a page error.
  //
  // :host-context(X) matches a shadow host when the host or any of its
  // ancestors, across shadow boundaries, matches the compound selector X.
  // WebKit can express part of that: :host(:is(X, X *)) matches when the host
  // or one of its ancestors in the host's own tree matches X. It never
  // matches where :host-context(X) would not, keeps the specificity (one
  // pseudo-class plus X's), and covers what this frontend relies on most: a
  // class a panel toggles on an element around the host, such as
  // .breakpoints-deactivated around the editor. It misses an ancestor in an
  // enclosing tree (the theme class on <html> seen from a host inside another
  // component's shadow root): such a rule does not apply, as before, but no
  // longer takes the rest of its sheet down.
  //
  // An engine that has :host-context() (WebView2's) is left alone.
  // ---------------------------------------------------------------------------
  const fixStyleRules = () => {
    const HOST_CONTEXT = ':host-context(';
    // The class names and ids inside the rewritten :host-context() arguments.
    const contextNames = new Set();
    // Sheets that hold a rewritten rule.
    const rewrittenSheets = new WeakSet();

    const rewriteHostContext = (text) => {
      if (!text.includes(HOST_CONTEXT)) return text;
      let out = '';
      let from = 0;
      for (let at = text.indexOf(HOST_CONTEXT); at >= 0; at = text.indexOf(HOST_CONTEXT, from)) {
        const open = at + HOST_CONTEXT.length;
        let depth = 1;
        let close = open;
        for (; close < text.length && depth > 0; close++) {
          if (text[close] === '(') depth++;
          else if (text[close] === ')') depth--;
        }
        if (depth > 0) break;  // unbalanced: left for the engine to refuse
        const context = text.slice(open, close - 1).trim();
        for (const [, name] of context.matchAll(/[.#](-?[_a-zA-Z][\w-]*)/g)) contextNames.add(name);
        out += text.slice(from, at) + `:host(:is(${context}, ${context} *))`;
        from = close;
      }
      return out + text.slice(from);
  };

  // Where the page asked for a rule: the first caller in the page's own files
  // (when this script is one of them, not in this one).
  const ownScript = document.currentScript?.src;
  const caller = () => {
    const frame = (new Error().stack || '').split('\n').find(
        (line) => line.includes(pageOrigin) && !(ownScript && line.includes(ownScript)));
    if (!frame) return '';
    const at = frame.indexOf(pageOrigin) + pageOrigin.length;
    return ` (${frame.slice(at, at + 200)})`;
  };
  const shortened = (rule) => (rule.length > 300 ? rule.slice(0, 300) + '…' : rule);

  // Rules every engine refuses, slips of the frontend itself: not ours to report.
  const REFUSED_EVERYWHERE = [
    /^:selection\s*\{/,  // the color picker's, meant as ::selection
  ];
  const reportRefused = (rule, where) => {
    if (REFUSED_EVERYWHERE.some((pattern) => pattern.test(rule))) return;
    report('style', `refused: ${shortened(rule)}${where}`);
  };

  // Matches nothing and is valid wherever a rule may go, also inside a
  // grouping rule or a nested style rule.
  const PLACEHOLDER_RULE = '@media not all {}';

  const isSyntaxError = (error) => error instanceof DOMException && error.name === 'SyntaxError';

  const fixInsertRule = (prototype) => {
    const engineInsertRule = prototype?.insertRule;
    if (typeof engineInsertRule !== 'function') return;
    const insertRule = function (rule, index = 0) {
      try {
        return engineInsertRule.call(this, rule, index);
      } catch (error) {
        // Only a rule the engine cannot parse is ours to mend; a bad index or
        // a rule in the wrong place fails as it would anywhere.
        if (!isSyntaxError(error)) throw error;
        const text = String(rule);
        const rewritten = rewriteHostContext(text);
        if (rewritten !== text) {
          try {
            const at = engineInsertRule.call(this, rewritten, index);
            rewrittenSheets.add(this.parentStyleSheet ?? this);
            return at;
          } catch (again) {
            if (!isSyntaxError(again)) throw again;
          }
        }
        reportRefused(text, caller());
        return engineInsertRule.call(this, PLACEHOLDER_RULE, index);
      }
    };
    Object.defineProperty(prototype, 'insertRule', {value: insertRule, writable: true, configurable: true});
  };
  const engineInsertRule = CSSStyleSheet.prototype.insertRule;
  fixInsertRule(CSSStyleSheet.prototype);
  fixInsertRule(globalThis.CSSGroupingRule?.prototype);
  if (Object.hasOwn(globalThis.CSSStyleRule?.prototype ?? {}, 'insertRule')) fixInsertRule(CSSStyleRule.prototype);

  // A whole sheet's text loses the rules the engine cannot parse silently. To
  // tell which, the text is cut into its top-level rules (skipping comments and
  // strings) and their count compared with what the engine kept; only on a
  // difference is each rule tried alone. Rules refused inside a block (an
  // @media, a nested rule) are not looked for. This is diagnosis, and costs
  // about a third of what the engine spends parsing: it runs only when the
  // page reports errors.
  const TOKENS = /\/\*[^]*?(?:\*\/|$)|"(?:[^"\\\n]|\\[^])*"?|'(?:[^'\\\n]|\\[^])*'?|\\[^]|[{};]/g;
  const topLevelRules = (text) => {
    const rules = [];
    let depth = 0;
    let start = 0;
    TOKENS.lastIndex = 0;
    for (let match; (match = TOKENS.exec(text));) {
      const token = match[0];
      if (token === '{') {
        depth++;
      } else if (token === '}') {
        if (depth > 0 && --depth === 0) {
          rules.push(text.slice(start, TOKENS.lastIndex).trim());
          start = TOKENS.lastIndex;
        }
      } else if (token === ';' && depth === 0) {
        const statement = text.slice(start, match.index).trim();
        if (statement) rules.push(statement + ';');
        start = TOKENS.lastIndex;
      }
    }
    return rules;
  };
  const isRefused = (rule) => {
    try {
      engineInsertRule.call(new CSSStyleSheet(), rule);
      return false;
    } catch (e) {
      return true;
    }
  };
  const reportDroppedRules = (sheet, text) => {
    if (typeof globalThis.__vorpelReportPageError !== 'function') return;
    const rules = topLevelRules(text);
    if (sheet.cssRules.length >= rules.length) return;
    const where = caller();
    for (const rule of rules.filter(isRefused)) reportRefused(rule, where);
  };

  const fixSheetText = (sheet, text) => {
    const source = String(text);
    const fixed = rewriteHostContext(source);
    if (fixed !== source) rewrittenSheets.add(sheet);
    return fixed;
  };
  const engineReplaceSync = CSSStyleSheet.prototype.replaceSync;
  if (typeof engineReplaceSync === 'function') {
    Object.defineProperty(CSSStyleSheet.prototype, 'replaceSync', {
      value: function replaceSync(text) {
        const fixed = fixSheetText(this, text);
        engineReplaceSync.call(this, fixed);
        reportDroppedRules(this, fixed);
      },
      writable: true,
      configurable: true,
    });
  }
  const engineReplace = CSSStyleSheet.prototype.replace;
  if (typeof engineReplace === 'function') {
    Object.defineProperty(CSSStyleSheet.prototype, 'replace', {
      value: function replace(text) {
        const fixed = fixSheetText(this, text);
        return engineReplace.call(this, fixed).then((sheet) => {
          reportDroppedRules(sheet, fixed);
          return sheet;
        });
      },
      writable: true,
      configurable: true,
    });
  }

  // Most of the frontend's widgets get their rules as the text of a <style>
  // element in their shadow root, not as a constructed sheet: the glass pane
  // under every popover, tooltip and menu among them. Its
  // ":host-context(.no-pointer-events) { pointer-events: none }" lost, the
  // pane, as large as the window, took every click until it went away.
  const rewrittenStyles = new WeakSet();
  const textContent = Object.getOwnPropertyDescriptor(Node.prototype, 'textContent');
  if (textContent?.set && globalThis.HTMLStyleElement) {
    Object.defineProperty(HTMLStyleElement.prototype, 'textContent', {
      configurable: true,
      enumerable: textContent.enumerable,
      get() {
        return textContent.get.call(this);
      },
      set(text) {
        const source = text === null || text === undefined ? '' : String(text);
        const fixed = rewriteHostContext(source);
        if (fixed !== source) rewrittenStyles.add(this);
        textContent.set.call(this, fixed);
      },
    });
  }

  // WebKit does not restyle a shadow tree when an ancestor of its host gains
  // or loses what a :host(:is(X *)) rule looks for; the rule keeps its old
  // verdict until something else restyles the tree (e.g. breakpoints still
  // shown active after "Deactivate breakpoints"). So class and id changes that
  // touch a name from a rewritten :host-context() are watched, in the document
  // and in every shadow root, and the shadow trees below the changed element
  // that use a rewritten sheet are restyled by adopting their sheets again.
  const shadowRoots = new WeakMap();
  const tokens = (value) => (value ? value.split(/\s+/) : []);
  const touchesContext = (before, after) => {
    const old = new Set(tokens(before));
    const now = new Set(tokens(after));
    for (const name of old) if (!now.has(name) && contextNames.has(name)) return true;
    for (const name of now) if (!old.has(name) && contextNames.has(name)) return true;
    return false;
  };
  const restyle = (host) => {
    const root = shadowRoots.get(host) ?? host.shadowRoot;
    if (!root) return;
    if (root.adoptedStyleSheets.some((sheet) => rewrittenSheets.has(sheet))) {
      root.adoptedStyleSheets = [...root.adoptedStyleSheets];
    }
    // A <style> element's sheet is built again from its text.
    for (const style of root.querySelectorAll('style')) {
      if (rewrittenStyles.has(style)) textContent.set.call(style, textContent.get.call(style));
    }
  };
  const contextWatch = new MutationObserver((records) => {
    if (contextNames.size === 0) return;
    const changed = new Set();
    for (const record of records) {
      const element = record.target;
      if (touchesContext(record.oldValue, element.getAttribute(record.attributeName))) changed.add(element);
    }
    for (const element of changed) {
      restyle(element);
      for (const below of element.querySelectorAll('*')) restyle(below);
    }
  });
  const WATCHED = {attributes: true, attributeFilter: ['class', 'id'], attributeOldValue: true, subtree: true};
  contextWatch.observe(document, WATCHED);
  const engineAttachShadow = Element.prototype.attachShadow;
  Object.defineProperty(Element.prototype, 'attachShadow', {
    value: function attachShadow(init) {
      const root = engineAttachShadow.call(this, init);
      shadowRoots.set(this, root);
      contextWatch.observe(root, WATCHED);
      return root;
    },
    writable: true,
    configurable: true,
  });
  };
  if (!CSS.supports('selector(:host-context(*))')) fixStyleRules();

  // ---------------------------------------------------------------------------
  // Sizes measured as soon as a shadow host is put into the document. WebKit
  // takes in the <style> elements of the host's shadow tree only when
  // something asks for its sheets; a size asked for first is that of the tree
  // without its rules. The frontend measures a popover, a tooltip, a menu or
  // a suggestion box right after it has put it in, and sized each to its
  // content without padding or borders: a primitive's value was cut off in a
  // box of about 15 x 15 pixels. So the sheets of an inserted host's shadow
  // tree are asked for at once (in WebKit: the engine without :host-context()).
  // ---------------------------------------------------------------------------
  if (!CSS.supports('selector(:host-context(*))')) {
    const takeInSheets = (node) => {
      const root = node?.shadowRoot;
      if (root && node.isConnected) void root.styleSheets.length;
    };
    for (const name of ['appendChild', 'insertBefore', 'replaceChild']) {
      const engineInsert = Node.prototype[name];
      Object.defineProperty(Node.prototype, name, {
        value: {
          [name](node, ...rest) {
            const result = engineInsert.call(this, node, ...rest);
            takeInSheets(node);
            return result;
          },
        }[name],
        writable: true,
        configurable: true,
      });
    }
  }

  // ---------------------------------------------------------------------------
  // The selection inside a shadow tree. The frontend asks a shadow root for it
  // (ShadowRoot.getSelection, Chromium's own) before it follows a link: in an
  // engine without it the click on a link (a search result, a source location)
  // throws and goes nowhere. The document's selection is what such an engine
  // keeps for shadow trees too.
  // ---------------------------------------------------------------------------
  if (globalThis.ShadowRoot && typeof ShadowRoot.prototype.getSelection !== 'function') {
    Object.defineProperty(ShadowRoot.prototype, 'getSelection', {
      value: function getSelection() {
        return this.ownerDocument.getSelection();
      },
      writable: true,
      configurable: true,
    });
  }

  // ---------------------------------------------------------------------------
  // An element's title after a click on it. Chromium hides a tooltip when a
  // button is pressed and shows the same text again only once the pointer has
  // been where another (or none) shows. WebKit shows the title under the
  // pointer at its next move, within the element just clicked too: the
  // swatch's "Open color picker…" came over the colour picker it opened as
  // soon as the pointer moved on the swatch. (Until that move the webview host
  // holds the tooltip back, src/window/gtk/webview_watch.cpp.) So the title of
  // the element pressed is taken away until the pointer goes over an element
  // without that title, or presses again. The frontend often draws the element
  // pressed anew (the Styles pane does, on a click on a swatch): the new one
  // under the pointer with the same title is held instead. A title the
  // frontend has set anew meanwhile stays.
  // ---------------------------------------------------------------------------
  if (!CSS.supports('selector(:host-context(*))')) {
    let held = null;  // {element, title}
    const titled = (event) =>
        event.composedPath().find((node) => node instanceof Element && node.hasAttribute('title')) ?? null;
    const giveBack = () => {
      if (held && !held.element.hasAttribute('title')) held.element.setAttribute('title', held.title);
      held = null;
    };
    const hold = (element) => {
      held = {element, title: element.getAttribute('title')};
      element.removeAttribute('title');
    };
    addEventListener('pointerdown', (event) => {
      giveBack();
      const element = titled(event);
      if (element) hold(element);
    }, true);
    // A move's boundary events come before WebKit looks for the title under the pointer.
    const onOver = (event) => {
      if (!held || event.composedPath().includes(held.element)) return;
      const element = titled(event);
      const title = held.title;
      giveBack();
      if (element && element.getAttribute('title') === title) hold(element);
    };
    addEventListener('pointerover', onOver, true);
    addEventListener('mouseover', onOver, true);
  }

  // ---------------------------------------------------------------------------
  // Worker errors the page handles. An exception a worker does not catch is
  // fired at its Worker object and, unless that event is cancelled, reported
  // again as the page's own uncaught exception. The frontend's workers throw
  // by design on input they cannot parse (the formatter, for each half-typed
  // console expression) and the frontend handles that in the Worker's onerror
  // (it starts a fresh worker); such an error is not uncaught, and is not
  // passed up to the page.
  // ---------------------------------------------------------------------------
  const onerror = Object.getOwnPropertyDescriptor(globalThis.Worker?.prototype ?? {}, 'onerror');
  if (onerror?.set && onerror.get) {
    const handlers = new WeakMap();
    Object.defineProperty(Worker.prototype, 'onerror', {
      configurable: true,
      enumerable: onerror.enumerable,
      get() {
        const installed = onerror.get.call(this);
        return handlers.get(installed) ?? installed;
      },
      set(handler) {
        if (typeof handler !== 'function') {
          onerror.set.call(this, handler);
          return;
        }
        const handled = function (event) {
          event.preventDefault();
          return handler.call(this, event);
        };
        handlers.set(handled, handler);
        onerror.set.call(this, handled);
      },
    });
  }

  // ---------------------------------------------------------------------------
  // A style value committed while the change of its last keys is on its way.
  // The Styles pane applies a value to the page as it is typed, one change at
  // a time per property (later ones wait, the last of them runs); each change,
  // once the page has answered, draws its section anew unless the value is
  // still being edited. Enter (or Tab, or a click away) ends the edit and
  // queues the value as typed behind the change on its way, which, arriving,
  // draws the section anew: the property's row is replaced, and the commit
  // queued on the row that left the tree applies nothing. The page keeps the
  // last change, short of the last keys typed ("#00" for "#008000"). The
  // slower the page answers (a busy page, a relay, a loaded machine) the
  // likelier: here the round trip is longer than a key's. A change with a
  // later one queued behind it leaves the drawing to that one.
  //
  // The Elements panel's module loads when the frontend first needs it: its
  // rows' class is taken from the first of them built, through the tree
  // element they all derive from (in the module every page loads first).
  // ---------------------------------------------------------------------------
  const onTreeElementClass = (UI, use) => {
    const base = UI?.TreeOutline?.TreeElement?.prototype;
    const onFocus = base && Object.getOwnPropertyDescriptor(base, 'onFocus');
    if (typeof onFocus?.value !== 'function') {
      report('exception', 'tree elements: TreeElement has no onFocus');
      return;
    }
    // Each element's constructor binds its onFocus: the first of each class
    // shows that class.
    const seen = new WeakSet();
    Object.defineProperty(base, 'onFocus', {
      configurable: true,
      get() {
        const own = Object.getPrototypeOf(this);
        if (own && !seen.has(own)) {
          seen.add(own);
          use(own);
        }
        return onFocus.value;
      },
      set(value) {
        Object.defineProperty(this, 'onFocus', {value, writable: true, configurable: true});
      },
    });
  };
  const styleRowsPatched = new WeakSet();
  const queueStyleRedraws = (row) => {
    if (styleRowsPatched.has(row)) return;
    styleRowsPatched.add(row);
    const {applyStyleText, innerApplyStyleText, updatePane} = row ?? {};
    if (![applyStyleText, innerApplyStyleText, updatePane].every((method) => typeof method === 'function')) {
      report('exception', 'styles pane: a row with applyStyleText has no innerApplyStyleText/updatePane');
      return;
    }
    // Per row: how many changes were asked for, and how many when the one
    // running now began (the last one asked for until then).
    const asked = new WeakMap();
    const begun = new WeakMap();
    Object.assign(row, {
      applyStyleText(...args) {
        asked.set(this, (asked.get(this) ?? 0) + 1);
        return applyStyleText.apply(this, args);
      },
      innerApplyStyleText(...args) {
        begun.set(this, asked.get(this) ?? 0);
        return innerApplyStyleText.apply(this, args);
      },
      updatePane(...args) {
        if ((asked.get(this) ?? 0) > (begun.get(this) ?? 0)) return undefined;
        return updatePane.apply(this, args);
      },
    });
  };
  document.addEventListener('DOMContentLoaded', () => {
    import(new URL('ui/legacy/legacy.js', pageOrigin).href).then((UI) => onTreeElementClass(UI, (own) => {
      let row = own;
      while (row && !Object.hasOwn(row, 'applyStyleText')) row = Object.getPrototypeOf(row);
      if (row && Object.hasOwn(row, 'innerApplyStyleText')) queueStyleRedraws(row);
    })).catch((error) => report('exception', `tree elements: ${error}`));
  }, {once: true});

  // ---------------------------------------------------------------------------
  // What an entry point leaves out or gets wrong for this program, added
  // through the frontend's own registries and classes. They must be in before
  // the frontend builds its views and actions and meets its first target,
  // which it does once the embedder has answered getPreferences; the page's
  // modules have all run by DOMContentLoaded. So the answer to getPreferences
  // is held until the additions are in.
  // ---------------------------------------------------------------------------

  const addToJsApp = (UI) => {
    // The debuggee's scripts as a tree in the Sources panel. js_app registers
    // no navigator for them (node_app does, but finds node processes through a
    // browser-level target); the view is the frontend's own.
    UI.ViewManager.registerViewExtension({
      location: 'navigator-view',
      id: 'navigator-network',
      title: () => 'Scripts',
      commandPrompt: () => 'Show Scripts',
      order: 2,
      persistence: 'permanent',
      loadView: async () =>
        (await import(new URL('panels/sources/sources.js', pageOrigin).href)).SourcesNavigator.NetworkNavigatorView.instance(),
    });
    // The Coverage view builds a "reload page" button from inspector_main's
    // action, which js_app does not register: the view then fails to open
    // (in Chrome's own window too). A script host has no page to reload: the
    // action is registered as inspector_main has it, but without a delegate,
    // so that it stays disabled and the command menu leaves it out.
    UI.ActionRegistration.registerActionExtension({
      actionId: 'inspector_main.reload',
      category: UI.ActionRegistration.ActionCategory.NAVIGATION,
      title: () => 'Reload page',
    });
  };
  // node_app in launch mode shows every process of an app: each is a target
  // of its own, the child of the browser-level target, and none of them the
  // page. The frontend confines the Console and its context selector (and
  // the other "scoped" views) to the scope target, which it moves to each
  // outermost target as it comes: to every new process or worker, the newest
  // one only in view. Once a short-lived child (a run under a supervisor, a
  // restart under nodemon) had ended, the scope stayed on a target that was
  // gone: the Console showed nothing and the selector listed no context, not
  // even those of the processes still running. The scope is the browser-level
  // target instead, under which every process and worker is.
  //
  // What a process said is held by its target and goes with it; the Console
  // view keeps the messages it has taken in (with "Preserve log", which
  // launch mode sets). The frontend builds that view when the Console is
  // first shown, by which time a short run may have ended and taken its
  // messages along. So the view is built when the first process comes.
  //
  // The Console's context selector shows each context's name (node calls it
  // "node[<pid>]", "Worker[<n>]") over a subtitle it takes from the context's
  // origin, which node leaves empty: every row said "IFrame", the frontend's
  // last resort. A node context's subtitle is its target's title instead, what
  // the program's hub calls the process or worker (its script's file name),
  // learned from the browser-level target's Target events.
  //
  // When the context the Console evaluates in goes (its process ended), the
  // frontend falls back to the first context left, in the oldest target: after
  // a restart of the root process (node --watch, nodemon) while a child of the
  // old root still ran, the prompt stayed in that child, and the new root did
  // not take it back (the frontend returns to a context that comes again only
  // when the user had chosen it in the selector). Here a context that comes
  // in a target of the same name (the same script; for a worker, the same
  // place among its parent's workers) as the one that went takes the prompt
  // back, unless the user has chosen another context since.
  const followRestarts = (manager, SDK, UI) => {
    const {ExecutionContext, Events} = SDK.RuntimeModel;
    const context = UI.Context.Context.instance();
    const live = (each) => manager.targets().includes(each.target()) &&
        each.runtimeModel.executionContexts().includes(each);
    let current = null;
    let gone = null;  // the name of the target whose context went, while the fallback stands
    let restoring = false;
    context.addFlavorChangeListener(ExecutionContext, ({data: chosen}) => {
      const previous = current;
      current = chosen;
      if (restoring) return;
      // Away from a context that has gone: the frontend's fallback, not the user's choice.
      if (previous && !live(previous)) {
        gone ??= previous.target().name();
      } else {
        gone = null;
      }
    });
    manager.addModelListener(SDK.RuntimeModel.RuntimeModel, Events.ExecutionContextCreated, ({data: created}) => {
      if (gone === null || !created.isDefault || created.target().name() !== gone) return;
      gone = null;
      restoring = true;
      try {
        context.setFlavor(ExecutionContext, created);
      } finally {
        restoring = false;
      }
    });
  };

  const addToNodeApp = (SDK, Console, UI) => {
    // The Connection panel's logo is an image on nodejs.org: the page would go
    // out to the web on every launch (the program needs no network beyond the
    // debuggee), and offline, or since that site moved the file, it draws a
    // broken-image box. The logo is left out.
    const imageSource = Object.getOwnPropertyDescriptor(HTMLImageElement.prototype, 'src');
    Object.defineProperty(HTMLImageElement.prototype, 'src', {
      ...imageSource,
      set(value) {
        if (this.classList.contains('node-panel-logo') && !String(value).startsWith(pageOrigin)) {
          this.hidden = true;
          return;
        }
        imageSource.set.call(this, value);
      },
    });
    const {Type} = SDK.Target;
    const manager = SDK.TargetManager.TargetManager.prototype;
    const titles = new Map();
    const learnTitles = (browser) => browser.registerTargetDispatcher({
      targetCreated: ({targetInfo}) => titles.set(targetInfo.targetId, targetInfo.title),
      targetInfoChanged: ({targetInfo}) => titles.set(targetInfo.targetId, targetInfo.title),
      targetDestroyed: ({targetId}) => titles.delete(targetId),
    });
    const selector = Console.ConsoleContextSelector.ConsoleContextSelector.prototype;
    const subtitleFor = selector.subtitleFor;
    Object.defineProperty(selector, 'subtitleFor', {
      value: function (context) {
        const target = context.target();
        if (!context.origin && target.type() === Type.Node) return titles.get(target.id()) ?? '';
        return subtitleFor.call(this, context);
      },
      writable: true,
      configurable: true,
    });
    const isProcess = (target) => target?.type() === Type.Node && target.parentTarget()?.type() === Type.Browser;
    const setScopeTarget = manager.setScopeTarget;
    Object.defineProperty(manager, 'setScopeTarget', {
      value: function (target) {
        return setScopeTarget.call(this, isProcess(target) ? target.parentTarget() : target);
      },
      writable: true,
      configurable: true,
    });
    const createTarget = manager.createTarget;
    Object.defineProperty(manager, 'createTarget', {
      value: function (id, name, type, ...rest) {
        if (type === Type.Node) {
          try {
            Console.ConsoleView.ConsoleView.instance();
          } catch (error) {
            report('exception', `node_app console: ${error}`);
          }
        }
        const target = createTarget.call(this, id, name, type, ...rest);
        if (type === Type.Browser) {
          try {
            learnTitles(target);
            followRestarts(this, SDK, UI);
          } catch (error) {
            report('exception', `node_app browser target: ${error}`);
          }
        }
        return target;
      },
      writable: true,
      configurable: true,
    });
  };

  const ADDITIONS = {
    '/js_app.html': {modules: ['ui/legacy/legacy.js'], add: addToJsApp},
    '/node_app.html': {modules: ['core/sdk/sdk.js', 'panels/console/console.js', 'ui/legacy/legacy.js'], add: addToNodeApp},
  };
  const page = ADDITIONS[location.pathname];
  if (!page) return;
  const additions = new Promise((resolve) => {
    document.addEventListener('DOMContentLoaded', resolve, {once: true});
  }).then(() => Promise.all(page.modules.map((name) => import(new URL(name, pageOrigin).href))))
      .then((modules) => page.add(...modules))
      .catch((error) => report('exception', `${location.pathname.slice(1, -'.html'.length)} additions: ${error}`));

  // The adapter that follows sets window.InspectorFrontendHost; its
  // getPreferences is wrapped on the way in.
  let frontendHost;
  Object.defineProperty(window, 'InspectorFrontendHost', {
    configurable: true,
    enumerable: true,
    get: () => frontendHost,
    set: (host) => {
      const getPreferences = host?.getPreferences;
      if (typeof getPreferences === 'function') {
        host.getPreferences = (callback) =>
          getPreferences.call(host, (preferences) => additions.then(() => callback(preferences)));
      }
      frontendHost = host;
    },
  });
})();
