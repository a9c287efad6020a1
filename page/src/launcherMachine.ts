// The launcher panel's rules without React, the shell or a clock: an event takes the panel's
// state to its next state and to the effects that follow from it, in the order in which they are
// carried out. `useLauncher` feeds the events in and carries the effects out.
import type { DirEntry } from './shell';
import { isSet } from './isSet';
import { LauncherState, type LauncherStateValue } from './LauncherState';

export const checkFilesError = 'Error checking files:';
export const runGameError = 'Error running game:';
export const detectStateError = 'Error detecting launcher state:';

// What the panel shows.
export interface LauncherView {
  launcherState: LauncherStateValue;
  progress: number;
  hovered: boolean;
  speed: string;
  size: string;
  timeLeft: string;
}

export interface LauncherMachine {
  view: LauncherView;
  // The state that the page showed last; null before its first render.
  shownState: LauncherStateValue | null;
  // A poll starts only while the panel is mounted, and never a second one beside it.
  mounted: boolean;
  polling: boolean;
}

export const initialMachine: LauncherMachine = {
  view: { launcherState: '', progress: 0, hovered: false, speed: '', size: '', timeLeft: '' },
  shownState: null,
  mounted: false,
  polling: false,
};

export type LauncherEvent =
  | { type: 'mounted' }
  | { type: 'unmounted' }
  // Start-up: whether the game is installed, and whether a client already runs.
  | { type: 'detectionStarted' }
  | { type: 'gameFolderChecked'; exists: boolean }
  | { type: 'gameFolderListed'; entries: readonly DirEntry[] }
  | { type: 'clientCheckedAtStart'; running: boolean }
  | { type: 'detectionFailed'; error: unknown }
  // A native event or the file check sets the state.
  | { type: 'stateSet'; state: LauncherStateValue }
  // The page has rendered this state.
  | { type: 'stateShown'; state: LauncherStateValue }
  // A native event, or the check's progress at its repaint.
  | { type: 'progressSet'; progress: number }
  | { type: 'speedSet'; text: string }
  | { type: 'sizeSet'; text: string }
  | { type: 'timeLeftSet'; text: string }
  | { type: 'hoverChanged'; hovered: boolean }
  | { type: 'clicked' }
  | { type: 'clickSettingRead'; testServer: unknown }
  | { type: 'checkFailed'; error: unknown }
  | { type: 'launchSettingsRead'; testServer: unknown; razor: unknown }
  | { type: 'runGameResolved' }
  | { type: 'runGameFailed'; error: unknown }
  | { type: 'clientPolled'; running: boolean };

export type LauncherEffect =
  // console.log with these arguments.
  | { type: 'log'; args: readonly unknown[] }
  | { type: 'logError'; label: string; error: unknown }
  | { type: 'checkGameFolder' }
  | { type: 'listGameFolder' }
  | { type: 'checkClientAtStart' }
  | { type: 'startPoll' }
  | { type: 'stopPoll' }
  // `test_server`, for a click while a client runs.
  | { type: 'readClickSetting' }
  | { type: 'runFileCheck' }
  // `test_server`, then `razor`.
  | { type: 'readLaunchSettings' }
  | { type: 'runGame'; testServer: unknown; razor: unknown }
  // The check's progress waiting for its repaint: shown at once, or dropped.
  | { type: 'flushCheckProgress' }
  | { type: 'cancelCheckProgress' };

export interface LauncherStep {
  machine: LauncherMachine;
  effects: LauncherEffect[];
}

// States whose click runs the file check (ClientRunning only with `test_server` set).
const clickableStates: ReadonlySet<LauncherStateValue> = new Set([
  LauncherState.Idle,
  LauncherState.NeedsInstall,
  LauncherState.ClientRunning,
]);

const log = (...args: unknown[]): LauncherEffect => ({ type: 'log', args });

// The same machine when nothing changes, so that the page does not render again.
function withView(machine: LauncherMachine, changes: Partial<LauncherView>): LauncherMachine {
  const view = machine.view;
  const same = (Object.keys(changes) as (keyof LauncherView)[]).every((key) => Object.is(view[key], changes[key]));
  return same ? machine : { ...machine, view: { ...view, ...changes } };
}

type Part = LauncherEffect | ((machine: LauncherMachine) => LauncherStep);

// Effects and steps in order, each step taking the machine that the part before it left.
function sequence(machine: LauncherMachine, ...parts: Part[]): LauncherStep {
  const effects: LauncherEffect[] = [];
  for (const part of parts) {
    if (typeof part === 'function') {
      const step = part(machine);
      machine = step.machine;
      effects.push(...step.effects);
    } else {
      effects.push(part);
    }
  }
  return { machine, effects };
}

// Every change of state starts the progress at 0, but ReadyToRunClient keeps the check's last
// value, also one still waiting for its repaint. The reset comes with the change, so that a
// progress event right behind it (unpacking after CopyingFiles) is kept.
function setState(machine: LauncherMachine, state: LauncherStateValue): LauncherStep {
  if (state === machine.view.launcherState) return sequence(machine);
  return state === LauncherState.ReadyToRunClient
    ? sequence(withView(machine, { launcherState: state }), { type: 'flushCheckProgress' })
    : sequence(withView(machine, { launcherState: state, progress: 0 }), { type: 'cancelCheckProgress' });
}

function startPoll(machine: LauncherMachine): LauncherStep {
  if (!machine.mounted || machine.polling) return sequence(machine);
  return sequence({ ...machine, polling: true }, { type: 'startPoll' });
}

function stopPoll(machine: LauncherMachine): LauncherStep {
  return machine.polling ? sequence({ ...machine, polling: false }, { type: 'stopPoll' }) : sequence(machine);
}

const toState = (state: LauncherStateValue) => (machine: LauncherMachine) => setState(machine, state);

export function transition(machine: LauncherMachine, event: LauncherEvent): LauncherStep {
  const state = machine.view.launcherState;
  switch (event.type) {
    case 'mounted':
      return sequence({ ...machine, mounted: true });
    case 'unmounted':
      return sequence({ ...machine, mounted: false }, stopPoll, { type: 'cancelCheckProgress' });

    case 'detectionStarted':
      return sequence(machine, { type: 'checkGameFolder' });
    case 'gameFolderChecked':
      return event.exists
        ? sequence(machine, { type: 'listGameFolder' })
        : setState(machine, LauncherState.NeedsInstall);
    case 'gameFolderListed':
      // Entries of any kind count, one level deep: the check finds what is missing.
      return event.entries.length === 0
        ? sequence(machine, log('gameFiles', event.entries), toState(LauncherState.NeedsInstall))
        : sequence(machine, log('gameFiles', event.entries), { type: 'checkClientAtStart' });
    case 'clientCheckedAtStart':
      // The result replaces whatever state an event set meanwhile.
      return event.running
        ? sequence(machine, log('setting interval'), startPoll, toState(LauncherState.ClientRunning))
        : setState(machine, LauncherState.Idle);
    case 'detectionFailed':
      // The state stays empty and nothing tries again.
      return sequence(machine, { type: 'logError', label: detectStateError, error: event.error });

    case 'stateSet':
      return setState(machine, event.state);
    case 'stateShown': {
      // The reaction comes once the state is on the page, so that ReadyToRunClient shows the
      // check's full bar before the game starts; a state that no render showed gets none.
      if (event.state === machine.shownState) return sequence(machine);
      const shown = { ...machine, shownState: event.state };
      const changed = log('Launcher state changed: ', event.state);
      return event.state === LauncherState.ReadyToRunClient
        ? sequence(shown, changed, toState(LauncherState.ClientStarting), { type: 'readLaunchSettings' })
        : sequence(shown, changed);
    }

    case 'progressSet':
      return sequence(withView(machine, { progress: event.progress }));
    case 'speedSet':
      return sequence(withView(machine, { speed: event.text }));
    case 'sizeSet':
      return sequence(withView(machine, { size: event.text }));
    case 'timeLeftSet':
      return sequence(withView(machine, { timeLeft: event.text }));
    case 'hoverChanged':
      return sequence(withView(machine, { hovered: event.hovered }));

    case 'clicked':
      // The state at the moment of the click decides; the check sets Checking before it waits
      // for anything, so later clicks are ignored from then on.
      if (!clickableStates.has(state)) return sequence(machine, log('launcherState', state));
      return sequence(
        machine,
        log('launcherState', state),
        { type: state === LauncherState.ClientRunning ? 'readClickSetting' : 'runFileCheck' },
      );
    case 'clickSettingRead':
      return isSet(event.testServer) ? sequence(machine, { type: 'runFileCheck' }) : sequence(machine);
    case 'checkFailed':
      return sequence(
        machine,
        { type: 'logError', label: checkFilesError, error: event.error },
        toState(LauncherState.Error),
      );

    case 'launchSettingsRead':
      return sequence(
        machine,
        log('test_server', event.testServer),
        { type: 'runGame', testServer: event.testServer, razor: event.razor },
      );
    case 'runGameResolved':
      // A client already ran, and the native side will not report its end: watch it.
      return state === LauncherState.ClientRunning ? startPoll(machine) : sequence(machine);
    case 'runGameFailed':
      return sequence(
        machine,
        { type: 'logError', label: runGameError, error: event.error },
        toState(LauncherState.Error),
      );

    case 'clientPolled':
      if (event.running) return sequence(machine, log('isRunning', event.running));
      // Only a watched client's end reopens the click rules; a check or launch started from
      // ClientRunning keeps its state.
      return state === LauncherState.ClientRunning
        ? sequence(machine, log('isRunning', event.running), stopPoll, toState(LauncherState.Idle))
        : sequence(machine, log('isRunning', event.running), stopPoll);
  }
}
