// What the first screen does not show (the now-playing dock, the music store) waits
// until start-up is over, whether it loaded its data or stopped at a failure: fetched
// and run earlier, its script would lengthen the first paint the player waits for.
let finish;
export const startFinished = new Promise((resolve) => (finish = resolve));

export function markStartFinished() {
  finish();
}
