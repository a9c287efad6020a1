import { defineConfig, mergeConfig } from 'vitest/config';
import viteConfig from './vite.config.ts';

export default mergeConfig(
  viteConfig,
  defineConfig({
    test: {
      environment: 'jsdom',
      include: ['tests/unit/**/*.test.{ts,tsx}'],
      setupFiles: ['tests/unit/setup.ts'],
      // The machine is shared with other builds.
      maxWorkers: 3,
      css: false,
      testTimeout: 30000,
      restoreMocks: true,
    },
  }),
);
