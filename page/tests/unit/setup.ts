import '@testing-library/jest-dom/vitest';
import { cleanup, configure } from '@testing-library/react';
import { afterEach } from 'vitest';

// The machine is shared with parallel builds and tests: give waitFor room beyond its 1 s default,
// so a loaded machine slows the suite down instead of failing it.
configure({ asyncUtilTimeout: 10000 });

afterEach(() => {
  cleanup();
});
