import { defineConfig } from 'vitest/config';

// The browser suite: playwright-core driving the system's chromium against the built page.
export default defineConfig({
  test: {
    root: import.meta.dirname,
    include: ['**/*.test.ts'],
    environment: 'node',
    globalSetup: ['support/serve.ts'],
    // Generous: a loaded machine may be slow to start a browser; nothing here measures speed.
    testTimeout: 60_000,
    hookTimeout: 120_000,
    fileParallelism: false,
  },
});
