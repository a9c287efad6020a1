// The launcher shell's page interface, injected at document start before any page script runs.
// `window.__MORVANE__` is what page/src/shell/index.ts builds on; replies and events come back
// from the native side through the script message handler "morvane" and `__MORVANE_EVENT__`.
(() => {
  'use strict';
  if (window.__MORVANE__) return;

  const channel = window.webkit.messageHandlers.morvane;

  // Every reply is an envelope {ok, value}; a rejection is the value itself (a string for
  // command failures), never an Error made from it.
  async function request(kind, name, args) {
    const message = JSON.stringify({ kind, name, args: args === undefined ? {} : args });
    const reply = JSON.parse(await channel.postMessage(message));
    if (reply.ok) return reply.value;
    throw reply.value;
  }

  const listeners = new Map();
  let nextListenerId = 1;

  function listen(event, handler) {
    const id = nextListenerId++;
    listeners.set(id, { event: String(event), handler });
    return id;
  }

  function unlisten(id) {
    listeners.delete(id);
  }

  function deliver(event, payload) {
    for (const { event: name, handler } of [...listeners.values()]) {
      if (name !== event) continue;
      try {
        handler(payload);
      } catch (error) {
        console.error(error);
      }
    }
  }

  Object.defineProperty(window, '__MORVANE__', {
    value: Object.freeze({ request, listen, unlisten }),
    enumerable: false,
  });
  Object.defineProperty(window, '__MORVANE_EVENT__', { value: deliver, enumerable: false });

  const ignore = () => {};

  // The drag region: a left press on the marked element itself (not on its children) moves the
  // window; the second press of a double click toggles maximised and restored.
  document.addEventListener(
    'mousedown',
    (event) => {
      if (event.button !== 0) return;
      const target = event.target;
      if (!(target instanceof Element) || !target.hasAttribute('data-shell-drag-region')) return;
      event.preventDefault();
      const op = event.detail === 2 ? 'window.toggleMaximize' : 'window.startDragging';
      request('op', op, {}).catch(ignore);
    },
    true,
  );

  // Web links meant for a new window open in the system's browser; the page stays where it is.
  document.addEventListener(
    'click',
    (event) => {
      if (event.defaultPrevented || !(event.target instanceof Element)) return;
      const anchor = event.target.closest('a[href]');
      if (!anchor || anchor.target !== '_blank') return;
      const url = anchor.href;
      if (typeof url !== 'string' || !/^https?:\/\//i.test(url)) return;
      event.preventDefault();
      request('op', 'shell.open', { url }).catch(ignore);
    },
    true,
  );
})();
