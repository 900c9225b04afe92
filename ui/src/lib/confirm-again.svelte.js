export const confirmMs = 3000;

// The press-twice guard of destructive buttons: the first press on a key arms it for
// `ms`, a second press on the same key while armed is the one that acts. Arming a key
// disarms any other.
export class ConfirmAgain {
  armed = $state(null);
  #timer = null;

  constructor(ms = confirmMs) {
    this.ms = ms;
  }

  again(key) {
    if (this.armed !== null && this.armed === key) {
      this.disarm();
      return true;
    }
    clearTimeout(this.#timer);
    this.armed = key;
    this.#timer = setTimeout(() => {
      if (this.armed === key) this.armed = null;
    }, this.ms);
    return false;
  }

  disarm() {
    clearTimeout(this.#timer);
    this.armed = null;
  }
}
