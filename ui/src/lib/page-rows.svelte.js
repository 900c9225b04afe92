import { untrack } from 'svelte';
import { rowWindow } from './windowed-rows.js';

// The drawn rows of a list that scrolls with its page's area (not in a box of its own):
// bind the list's element to `element` and draw `drawn.first` to `drawn.last`. Made
// while a component is set up, it measures again when the element or the length
// changes, and on every scroll (capturing: pages scroll in their own area, not the
// window) and resize until the component goes. `insert` may name one block drawn after
// a row (an open panel): `{ after, height }`, or null.
export class PageRows {
  element = $state(null);
  #offset = $state(0);
  #viewHeight = $state(window.innerHeight);
  #count = () => 0;
  #insert = () => null;

  drawn = $derived(
    rowWindow({
      offset: this.#offset,
      viewHeight: this.#viewHeight,
      rowStep: this.rowStep,
      spare: this.spare,
      count: this.#count(),
      insert: this.#insert(),
    }),
  );

  constructor({ rowStep, spare, count, insert = () => null }) {
    this.rowStep = rowStep;
    this.spare = spare;
    this.#count = count;
    this.#insert = insert;
    const measure = () => this.#measure();
    $effect(() => {
      this.#count();
      this.element;
      untrack(measure);
    });
    $effect(() => {
      window.addEventListener('scroll', measure, { capture: true, passive: true });
      window.addEventListener('resize', measure);
      return () => {
        window.removeEventListener('scroll', measure, { capture: true });
        window.removeEventListener('resize', measure);
      };
    });
  }

  // Kept at the start of the row at the view's top, so a scroll within a row redraws
  // nothing.
  #measure() {
    if (!this.element) return;
    const offset = Math.max(0, -this.element.getBoundingClientRect().top);
    this.#offset = Math.floor(offset / this.rowStep) * this.rowStep;
    this.#viewHeight = window.innerHeight;
  }
}
