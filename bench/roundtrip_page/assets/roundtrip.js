// Times page calls through the shell's page interface. Two modes, chosen by bench-mode.json in the
// application-data folder ({"mode": "check", "runs": N}); without it, the round trip:
//
// Round trip: times page calls through the shell's page interface, one awaited after another as the launcher
// page makes them: `get_files_in_game_folder` (through the command bridge) against `fs.exists`
// (answered by the shell itself). Rounds alternate between the two; each round gives the median
// of CALLS calls and their mean. The outcome goes to the console (which the probe copies to standard output) as
// one line "roundtrip {json}", and to roundtrip-result.json in the application-data folder.
const CALLS = 1000;
const ROUNDS = 9;
const WARM_UP = 100;

const shell = window.__MORVANE__;
const listing = () => shell.request('invoke', 'get_files_in_game_folder', {});
const exists = () => shell.request('op', 'fs.exists', { path: 'Ultima Online - Morvane' });
// For reference: a shell operation answered on the event loop itself, with no task started.
const scale = () => shell.request('op', 'window.scaleFactor', {});

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

// The engine rounds performance.now() down to a coarse step (1 ms here), longer than one call, so
// a single call is timed with a finer clock made of the coarse one: spin until the coarse clock
// steps, counting the turns; with the time per turn known, the turns left in the step at the
// call's end tell where in that step it ended.
function spinToNextStep() {
  const t = performance.now();
  let turns = 0;
  while (performance.now() === t) ++turns;
  return turns;
}

function clockStep() {
  let step = Infinity;
  for (let i = 0; i < 20; ++i) {
    spinToNextStep();
    const a = performance.now();
    spinToNextStep();
    step = Math.min(step, performance.now() - a);
  }
  return step;
}

// Milliseconds per spin turn, over `steps` whole steps of the coarse clock.
function msPerTurn(step, steps = 200) {
  spinToNextStep();
  let turns = 0;
  for (let i = 0; i < steps; ++i) turns += spinToNextStep();
  return (steps * step) / turns;
}

// Milliseconds per call: the median through the fine clock, and the mean of a plain run (total
// over count, which needs no fine clock; it checks the fine one).
async function timeCalls(call, step) {
  const start = performance.now();
  for (let i = 0; i < CALLS; ++i) await call();
  const mean = (performance.now() - start) / CALLS;

  const turn = msPerTurn(step);
  const took = new Array(CALLS);
  // Each spin ends at the start of a step, where the next call then starts.
  spinToNextStep();
  for (let i = 0; i < CALLS; ++i) {
    const before = performance.now();
    await call();
    const after = performance.now();
    took[i] = after + step - spinToNextStep() * turn - before;
  }
  const fineMean = took.reduce((a, b) => a + b, 0) / CALLS;
  return { median: median(took), mean, fine_mean: fineMean, ms_per_turn: turn };
}

async function measure() {
  const first = await listing();
  if (!Array.isArray(first) || first.length !== 0) {
    throw new Error(`the game folder is not empty: ${JSON.stringify(first)}`);
  }
  if ((await exists()) !== true) throw new Error('the game folder does not exist');
  for (let i = 0; i < WARM_UP; ++i) {
    await listing();
    await exists();
    await scale();
  }
  const step = clockStep();
  msPerTurn(step); // the spin loop compiled before it is relied on
  const result = { calls: CALLS, clock_step_ms: step, invoke: [], exists: [], event_loop: [] };
  for (let round = 0; round < ROUNDS; ++round) {
    result.invoke.push(await timeCalls(listing, step));
    result.exists.push(await timeCalls(exists, step));
    result.event_loop.push(await timeCalls(scale, step));
  }
  return result;
}

// Check: the native calls of the launcher page's file check, made the same way (the listing, then
// one calculate_sha256 per listed file, each awaited), without the page's own work around them
// (map, comparison, progress, rendering). Seconds per run; and, as the floor of any check that
// asks one file at a time, as many bare round trips (answered on the event loop, no task).
async function measureCheck(runs) {
  const seconds = [];
  const roundTrips = [];
  let files = 0;
  for (let run = 0; run < runs; ++run) {
    const start = performance.now();
    const listed = await listing();
    for (const filePath of listed) {
      await shell.request('invoke', 'calculate_sha256', { filePath });
    }
    seconds.push((performance.now() - start) / 1000);
    files = listed.length;

    const bare = performance.now();
    for (let i = 0; i < files; ++i) await scale();
    roundTrips.push((performance.now() - bare) / 1000);
  }
  return { files, seconds, round_trips: roundTrips };
}

async function chosenMode() {
  try {
    return JSON.parse(await shell.request('op', 'fs.readTextFile', { path: 'bench-mode.json' }));
  } catch {
    return { mode: 'roundtrip' };
  }
}

const mode = await chosenMode();
let outcome;
try {
  const measured = mode.mode === 'check' ? await measureCheck(mode.runs ?? 3) : await measure();
  outcome = { ok: true, ...measured };
} catch (error) {
  outcome = { ok: false, error: String(error) };
}
const text = JSON.stringify(outcome);
console.log(`${mode.mode} ${text}`);
document.getElementById('state').textContent = outcome.ok ? 'done' : outcome.error;
await shell.request('op', 'fs.writeTextFile', { path: `${mode.mode}-result.json`, contents: text });
