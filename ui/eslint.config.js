// The page's linter: the recommended rules of ESLint and of its Svelte
// plugin over the page (src: browser code), its tests (tests: the logic
// tables run in Node.js with happy-dom's browser objects; the flows run in
// Node.js and hand functions to the page) and its benchmarks (bench: as the
// flows).
import js from '@eslint/js';
import svelte from 'eslint-plugin-svelte';
import globals from 'globals';

export default [
  { ignores: ['dist/', 'node_modules/'] },
  js.configs.recommended,
  ...svelte.configs.recommended,
  {
    files: ['src/**/*.{js,svelte}'],
    languageOptions: { globals: globals.browser },
  },
  {
    files: ['tests/**/*.{js,mjs}', 'bench/**/*.mjs'],
    languageOptions: { globals: { ...globals.browser, ...globals.node } },
  },
  {
    files: ['*.config.js'],
    languageOptions: { globals: globals.node },
  },
];
