// Long lists of fixed-height rows draw only the rows near the view: the list keeps its
// full height and the drawn rows are shifted down to where they belong.

// The rows [first, last) of a list of `count` rows, each `rowStep` px apart, that meet a
// view of `viewHeight` px scrolled `offset` px into the list, with `spare` rows either
// side so a quick scroll shows no blanks. An offset past the end (the list just got
// shorter) draws the list's end at once rather than nothing. `insert`, when given, is a
// block `height` px high under row `after` (an open panel) that pushes the rows below down.
export function rowWindow({ offset, viewHeight, rowStep, spare, count, insert = null }) {
  const total = Math.max(0, count);
  const drawn = Math.ceil(Math.max(0, viewHeight) / rowStep) + 1 + 2 * spare;
  const wanted = Math.floor(rowOffset(Math.max(0, offset), rowStep, insert) / rowStep) - spare;
  const first = Math.max(0, Math.min(wanted, total - drawn));
  return { first, last: Math.min(total, first + drawn) };
}

// Where `offset` falls in the rows alone: past the block, its height is taken off; within
// it, the row above it stands.
function rowOffset(offset, rowStep, insert) {
  if (!insert) return offset;
  const below = (insert.after + 1) * rowStep;
  return offset <= below ? offset : Math.max(below, offset - insert.height);
}
