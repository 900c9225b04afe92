// Long lists of fixed-height rows draw only the rows near the view: the list keeps its
// full height and the drawn rows are shifted down to where they belong.

// The rows [first, last) of a list of `count` rows, each `rowStep` px apart, that meet a
// view of `viewHeight` px scrolled `offset` px into the list, with `spare` rows either
// side so a quick scroll shows no blanks. An offset past the end (the list just got
// shorter) draws the list's end at once rather than nothing.
export function rowWindow({ offset, viewHeight, rowStep, spare, count }) {
  const total = Math.max(0, count);
  const drawn = Math.ceil(Math.max(0, viewHeight) / rowStep) + 1 + 2 * spare;
  const wanted = Math.floor(Math.max(0, offset) / rowStep) - spare;
  const first = Math.max(0, Math.min(wanted, total - drawn));
  return { first, last: Math.min(total, first + drawn) };
}
