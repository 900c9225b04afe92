// Defaults are right for this app; the file only tells the Svelte plugin where the project root is.
export default {};
