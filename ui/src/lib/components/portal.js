// Moves the element to the end of the document's body, above every scrolling or
// clipping container, for as long as it is shown.
export function portal(node) {
  document.body.appendChild(node);
  return {
    destroy() {
      node.remove();
    },
  };
}
