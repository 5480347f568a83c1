// Unit tests of the page's plain modules (ui/src/lib), in a DOM-like
// environment; the page flows and the window's tests run elsewhere.
import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    environment: 'happy-dom',
    include: ['tests/unit/**/*.test.js'],
  },
});
