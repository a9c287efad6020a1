import { useEffect, useEffectEvent, useRef } from 'react';

// Runs `action` once the component has mounted, and never again while it lives: the page mounts
// each component once, and a development double mount (mount, unmount, mount) must not repeat
// start-up work such as reading a file or resizing the window.
export function useOnce(action: () => void): void {
  const done = useRef(false);
  const run = useEffectEvent(action);
  useEffect(() => {
    if (done.current) return;
    done.current = true;
    run();
  }, []);
}
