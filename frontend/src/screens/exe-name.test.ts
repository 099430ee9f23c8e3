import { describe, expect, it } from 'vitest';

import { toExeName } from './exe-name';

describe('toExeName', () => {
  it.each([
    ['steam', 'steam.exe'],
    ['  Steam.EXE ', 'steam.exe'],
    ['"C:\\Program Files\\Game\\GAME.EXE"', 'game.exe'],
    ['/opt/games/run.sh', 'run.sh.exe'],
    ['C:\\Tools\\ ', ''],
    ['""', ''],
    ['game*.exe', ''],
    ['what?.exe', ''],
    ['c:', ''],
    ['<app>', ''],
    ['a|b', ''],
  ])('"%s" → "%s"', (text, name) => {
    expect(toExeName(text)).toBe(name);
  });
});
