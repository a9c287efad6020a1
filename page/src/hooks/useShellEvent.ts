import { useEffect, useEffectEvent } from 'react';
import { listen, type EventName, type Events, type UnlistenFn } from '../shell';

// Subscribes until the returned function is called, which ends the subscription also when the
// shell has not confirmed it yet.
function subscribe<E extends EventName>(event: E, handler: (payload: Events[E]) => void): () => void {
  let ended = false;
  let unlisten: UnlistenFn | null = null;
  listen(event, (received) => {
    if (!ended) handler(received.payload);
  })
    .then((stop) => {
      if (ended) stop();
      else unlisten = stop;
    })
    .catch(() => {});
  return () => {
    ended = true;
    unlisten?.();
  };
}

// Hands each native event of that name to `handler` for as long as the component is mounted.
export function useShellEvent<E extends EventName>(event: E, handler: (payload: Events[E]) => void): void {
  const onEvent = useEffectEvent(handler);
  useEffect(() => subscribe(event, (payload) => onEvent(payload)), [event]);
}
