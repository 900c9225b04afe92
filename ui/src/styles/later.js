// The style sheet of everything after the first screen: fetched once, by the first
// screen or dialog loaded after it (Lazy waits for it), or once start-up is over.
let loading;
export const laterStyles = () => (loading ??= import('./later.css'));
