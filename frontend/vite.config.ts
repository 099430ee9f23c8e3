import preact from '@preact/preset-vite';
import { defineConfig } from 'vite';
import { configDefaults } from 'vitest/config';

// The page is served by the desktop shell from its own URL scheme, so every path is relative.
export default defineConfig({
  plugins: [preact()],
  base: './',
  clearScreen: false,
  server: { port: 1420, strictPort: true },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: false,
    target: 'es2020',
  },
  test: {
    environment: 'happy-dom',
    // The browser suite has its own runner configuration (tests/browser).
    exclude: [...configDefaults.exclude, 'tests/browser/**'],
  },
});
