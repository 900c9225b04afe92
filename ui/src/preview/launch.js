import { sampleLaunchMarks } from './samples/instances.js';

const clockTime = () => new Date().toLocaleTimeString([], { hour12: false });

// A made-up game start: "starting", then "running", then each start-up mark with a log
// line at its own time. The game never exits.
export function startSampleLaunch(state, emit, id) {
  const instance = state.instances.find((candidate) => candidate.id === id);
  if (instance) instance.running = true;
  emit('game-state', { id, state: 'starting', code: null, error: null });
  setTimeout(() => emit('game-state', { id, state: 'running', code: null, error: null }), 200);
  for (const [name, ms] of sampleLaunchMarks) {
    setTimeout(() => {
      emit('game-mark', { id, name, ms });
      emit('game-log', { id, lines: [`[${clockTime()}] [main/INFO]: reached ${name}`] });
    }, ms);
  }
}
