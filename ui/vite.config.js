// The page build: plain modules into dist/, which the program embeds. No
// inline script or style comes out of it, so the window's content security
// policy can allow scripts from our own scheme only.
import { defineConfig } from 'vite';

export default defineConfig({
  base: '/',
  build: {
    outDir: 'dist',
    assetsDir: 'assets',
    emptyOutDir: true,
    // Asset files stay files: a data: address would need its own policy.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
  },
});
