const REFUSED = /[*?:<>|]/;

// A program's file name as the direct list keeps it, from a typed name, a path or a quoted
// path; empty when the text cannot name a program.
export function toExeName(text: string): string {
  let name = text.trim().replace(/^"/, '').replace(/"$/, '');
  name = name.slice(Math.max(name.lastIndexOf('\\'), name.lastIndexOf('/')) + 1);
  name = name.trim().toLowerCase();
  if (name === '' || REFUSED.test(name)) return '';
  return name.endsWith('.exe') ? name : `${name}.exe`;
}
