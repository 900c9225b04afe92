// The legal texts' small text form: optional front matter (title, version), then one
// block per line: "## " a heading, "- " a list item (neighbours form one list), any
// other non-blank line a paragraph of its own. "**bold**" inside any of them.

const frontMatter = /^---\n([\s\S]*?)\n---\n/;
const boldRun = /\*\*([^*]+)\*\*/g;

export function parseSpans(text) {
  const spans = [];
  let at = 0;
  for (const match of text.matchAll(boldRun)) {
    if (match.index > at) spans.push({ text: text.slice(at, match.index), bold: false });
    spans.push({ text: match[1], bold: true });
    at = match.index + match[0].length;
  }
  if (at < text.length) spans.push({ text: text.slice(at), bold: false });
  return spans;
}

export function parseLegalText(source) {
  let text = String(source ?? '').replace(/\r\n/g, '\n');
  const meta = {};
  const front = frontMatter.exec(text);
  if (front) {
    for (const line of front[1].split('\n')) {
      const colon = line.indexOf(':');
      if (colon > 0) meta[line.slice(0, colon).trim()] = line.slice(colon + 1).trim();
    }
    text = text.slice(front[0].length);
  }

  const blocks = [];
  let list = null;
  for (const line of text.split('\n')) {
    if (line.startsWith('## ')) {
      list = null;
      blocks.push({ kind: 'h', spans: parseSpans(line.slice(3)) });
    } else if (line.startsWith('- ')) {
      if (!list) {
        list = { kind: 'ul', items: [] };
        blocks.push(list);
      }
      list.items.push(parseSpans(line.slice(2)));
    } else if (line.trim() !== '') {
      list = null;
      blocks.push({ kind: 'p', spans: parseSpans(line.trim()) });
    } else {
      list = null;
    }
  }
  return { title: meta.title ?? '', version: meta.version ?? '', blocks };
}
