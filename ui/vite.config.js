// The page build: plain modules into dist/, which the program embeds. No
// inline script comes out of it, so the window's content security policy can
// allow scripts from our own scheme only; Svelte compiles the components
// ahead of time (no eval at run time) and Tailwind generates the style sheet.
import { svelte } from '@sveltejs/vite-plugin-svelte';
import tailwindcss from '@tailwindcss/vite';
import { defineConfig } from 'vite';

export default defineConfig({
  base: '/',
  plugins: [svelte(), tailwindcss()],
  build: {
    outDir: 'dist',
    assetsDir: 'assets',
    emptyOutDir: true,
    // Asset files stay files: a data: address would need its own policy.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
  },
});
