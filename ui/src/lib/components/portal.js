// Moves the element to the end of the page's main area (the body when it is shown
// outside it), above every scrolling or clipping container there, for as long as it
// is shown. Staying inside the main landmark keeps a menu's items in the page's map.
export function portal(node) {
  const host = node.parentElement?.closest('main') ?? document.body;
  host.appendChild(node);
  return {
    destroy() {
      node.remove();
    },
  };
}
