import { useEffect, useState } from 'react';
import { throttle } from 'lodash-es';
import { fs, invoke } from '../shell';
import { FileUpdater } from '../FileUpdater';
import { gameFolder } from '../gameFolder';
import { readSetting } from '../SettingsStore';
import type { LauncherStateValue } from '../LauncherState';
import {
  initialMachine,
  transition,
  type LauncherEffect,
  type LauncherEvent,
  type LauncherMachine,
  type LauncherView,
} from '../launcherMachine';
import { useOnce } from './useOnce';
import { useShellEvent } from './useShellEvent';

const clientPollIntervalMs = 3000;
// The check reports a new percentage every few files, and every repaint costs the engine, the
// window and the display a few milliseconds that the check then waits for; its bar is repainted
// at most this often.
export const checkProgressRepaintMs = 100;

// A call that throws before it has a promise to give (no shell interface) rejects instead.
function attempt<T>(call: () => Promise<T>): Promise<T> {
  return new Promise<T>((resolve) => resolve(call()));
}

// The panel's machine and the one place that carries out its effects. Each event is taken at
// once, with its effects, in the caller's turn: the click rules and the poll see the state of
// the last event, and an effect may send the next event before it returns (the check sets
// Checking, then its first progress).
class LauncherStore {
  private machine: LauncherMachine = initialMachine;
  private readonly listeners = new Set<() => void>();
  private pollTimer: ReturnType<typeof setInterval> | null = null;
  // The first value after a quiet spell shows at once, the last of a spell at its end.
  private readonly showCheckProgress = throttle(
    (progress: number) => this.send({ type: 'progressSet', progress }),
    checkProgressRepaintMs,
  );

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  readonly getView = (): LauncherView => this.machine.view;

  readonly send = (event: LauncherEvent): void => {
    const { machine, effects } = transition(this.machine, event);
    const viewChanged = machine.view !== this.machine.view;
    this.machine = machine;
    if (viewChanged) for (const listener of this.listeners) listener();
    for (const effect of effects) this.carryOut(effect);
  };

  readonly setState = (state: LauncherStateValue): void => this.send({ type: 'stateSet', state });
  readonly click = (): void => this.send({ type: 'clicked' });
  readonly setHovered = (hovered: boolean): void => this.send({ type: 'hoverChanged', hovered });

  private readonly detectionFailed = (error: unknown): void => this.send({ type: 'detectionFailed', error });

  private carryOut(effect: LauncherEffect): void {
    switch (effect.type) {
      case 'log':
        console.log(...effect.args);
        return;
      case 'logError':
        console.error(effect.label, effect.error);
        return;
      case 'checkGameFolder':
        attempt(() => fs.exists(gameFolder)).then(
          (exists) => this.send({ type: 'gameFolderChecked', exists }),
          this.detectionFailed,
        );
        return;
      case 'listGameFolder':
        attempt(() => fs.readDir(gameFolder)).then(
          (entries) => this.send({ type: 'gameFolderListed', entries }),
          this.detectionFailed,
        );
        return;
      case 'checkClientAtStart':
        attempt(() => invoke('is_client_running')).then(
          (running) => this.send({ type: 'clientCheckedAtStart', running }),
          this.detectionFailed,
        );
        return;
      case 'startPoll':
        // Ticks follow the timer, not the answers.
        this.pollTimer = setInterval(() => this.pollClient(), clientPollIntervalMs);
        return;
      case 'stopPoll':
        if (this.pollTimer !== null) clearInterval(this.pollTimer);
        this.pollTimer = null;
        return;
      case 'readClickSetting':
        void readSetting('test_server').then((testServer) => this.send({ type: 'clickSettingRead', testServer }));
        return;
      case 'runFileCheck':
        new FileUpdater(this.showCheckProgress, this.setState)
          .start()
          .catch((error: unknown) => this.send({ type: 'checkFailed', error }));
        return;
      case 'readLaunchSettings':
        void this.readLaunchSettings();
        return;
      case 'runGame':
        // Pending for the whole life of the client that it started; nothing waits for it.
        attempt(() => invoke('run_game', { testServer: effect.testServer, razor: effect.razor })).then(
          () => this.send({ type: 'runGameResolved' }),
          (error: unknown) => this.send({ type: 'runGameFailed', error }),
        );
        return;
      case 'flushCheckProgress':
        this.showCheckProgress.flush();
        return;
      case 'cancelCheckProgress':
        this.showCheckProgress.cancel();
        return;
    }
  }

  // A failing tick changes nothing; the timer keeps running.
  private pollClient(): void {
    attempt(() => invoke('is_client_running')).then(
      (running) => this.send({ type: 'clientPolled', running }),
      () => {},
    );
  }

  // Two reads of the settings file, after the state has changed to ClientStarting.
  private async readLaunchSettings(): Promise<void> {
    const testServer = await readSetting('test_server');
    const razor = await readSetting('razor');
    this.send({ type: 'launchSettingsRead', testServer, razor });
  }
}

export interface Launcher extends LauncherView {
  click: () => void;
  setHovered: (hovered: boolean) => void;
}

// The launcher panel's state, fed by the native events for the panel's life, with its start-up
// detection once per page load and its reaction to each state that the page shows.
//
// A small store rather than a reducer: a reducer's state is seen only at the next render, while
// the click rules, the poll and the progress throttle's reset act on the state as of the last
// event, in the same call. The store hands its view to a state setter rather than to
// useSyncExternalStore, which would render every change at once: this way React batches and
// schedules the renders as for any state, so native events close together (the unpacking sends
// one per entry) share a render, and the state reaction meets the states it always met.
export function useLauncher(): Launcher {
  const [store] = useState(() => new LauncherStore());
  const [view, setView] = useState(store.getView);

  // Nothing has changed the store before this: the events start with the effects below.
  useEffect(() => store.subscribe(() => setView(store.getView())), [store]);

  useShellEvent('updateLauncherState', store.setState);
  useShellEvent('downloadProgress', (progress) => store.send({ type: 'progressSet', progress }));
  useShellEvent('download_speed', (text) => store.send({ type: 'speedSet', text }));
  useShellEvent('download_size', (text) => store.send({ type: 'sizeSet', text }));
  useShellEvent('time_left', (text) => store.send({ type: 'timeLeftSet', text }));

  useEffect(() => {
    store.send({ type: 'mounted' });
    return () => store.send({ type: 'unmounted' });
  }, [store]);

  useOnce(() => store.send({ type: 'detectionStarted' }));

  useEffect(() => {
    store.send({ type: 'stateShown', state: view.launcherState });
  }, [store, view.launcherState]);

  return { ...view, click: store.click, setHovered: store.setHovered };
}
