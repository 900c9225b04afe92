// Keyboard focus around menus, viewers and pages that come and go.

// The item an arrow key moves to in a group of `count` items from `at`, or null for
// a key the group does not take. Arrows wrap around; Home and End go to the ends.
export function rovingStep(key, at, count) {
  if (count <= 0) return null;
  const from = at < 0 ? 0 : at;
  if (key === 'ArrowRight' || key === 'ArrowDown') return (from + 1) % count;
  if (key === 'ArrowLeft' || key === 'ArrowUp') return (from - 1 + count) % count;
  if (key === 'Home') return 0;
  if (key === 'End') return count - 1;
  return null;
}

const chosen = (item) => item.getAttribute('aria-selected') === 'true' || item.getAttribute('aria-checked') === 'true';

// An attachment for a tablist or radio group: one Tab stop (the chosen item, else the
// first), and the arrow keys move to the next item and choose it, as the roles promise.
export function roving(group) {
  const role = group.getAttribute('role') === 'tablist' ? 'tab' : 'radio';
  const items = () =>
    [...group.querySelectorAll(`[role="${role}"]`)].filter((item) => !item.disabled && item.getAttribute('aria-disabled') !== 'true');
  const mark = () => {
    const list = items();
    const stop = list.find(chosen) ?? list[0];
    for (const item of list) item.tabIndex = item === stop ? 0 : -1;
  };
  const onKey = (event) => {
    const list = items();
    const next = rovingStep(event.key, list.indexOf(document.activeElement), list.length);
    if (next === null || !list.includes(document.activeElement)) return;
    event.preventDefault();
    list[next].focus();
    list[next].click();
  };
  mark();
  const watch = new MutationObserver(mark);
  watch.observe(group, { subtree: true, childList: true, attributes: true, attributeFilter: ['aria-selected', 'aria-checked', 'disabled'] });
  group.addEventListener('keydown', onKey);
  return () => {
    watch.disconnect();
    group.removeEventListener('keydown', onKey);
  };
}

// Call when a menu or viewer opens; the returned function, called as it closes, puts
// focus back on the control that had it, or on `fallback`, but only when focus would
// otherwise be lost: on the page body or inside the closing element.
export function focusReturner(fallback = null) {
  const opener = document.activeElement;
  return (closing) => {
    const now = document.activeElement;
    if (now && now !== document.body && !closing?.contains(now)) return;
    const wanted = [opener, typeof fallback === 'function' ? fallback() : fallback];
    wanted.find((el) => el instanceof HTMLElement && el !== document.body && el.isConnected)?.focus();
  };
}

// For two controls that take each other's place when pressed (Play and Stop): `press`
// notes that the one pressed had focus, and `take`, an attachment on each, gives focus
// to the one that appears while that focus has fallen to the page body.
export function handOver() {
  let pending = false;
  return {
    press(event) {
      pending = event.currentTarget === document.activeElement;
    },
    take(node) {
      if (!pending || (document.activeElement && document.activeElement !== document.body)) return;
      pending = false;
      node.focus();
    },
  };
}
