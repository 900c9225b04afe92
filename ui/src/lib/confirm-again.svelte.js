// The press-twice guard of destructive buttons: the first press on an item arms it
// for `ms`, a second press on the same item within that time goes through. Arming
// another item disarms the first.
export class ConfirmAgain {
  armed = $state(null);
  #timer = null;

  constructor(ms = 3000) {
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

  isArmed(key) {
    return this.armed !== null && this.armed === key;
  }

  disarm() {
    clearTimeout(this.#timer);
    this.armed = null;
  }
}
