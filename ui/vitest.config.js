// The page's logic tables: plain modules under src/lib, no component and no
// native side; happy-dom stands in for the few browser objects they touch.
import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    environment: 'happy-dom',
    include: ['tests/unit/**/*.test.js'],
  },
});
