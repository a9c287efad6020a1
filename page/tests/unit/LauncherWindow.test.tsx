import { StrictMode } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { resetShell, type FakeShell } from './fakeShell';
import LauncherWindow from '../../src/components/LauncherWindow';
import { fitWindowToPage } from '../../src/fitWindowToPage';

vi.mock('../../src/shell', async () => (await import('./fakeShell')).shellModule);
vi.mock('../../src/deployment', async () => (await import('./fakeShard')).deploymentModule);

let shell: FakeShell;

beforeEach(() => {
  shell = resetShell();
  shell.commands.is_client_running = () => false;
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

function pageOfSize(width: number, height: number): void {
  const root = document.createElement('div');
  root.id = 'root';
  root.getBoundingClientRect = () => ({ width, height }) as DOMRect;
  document.body.replaceChildren(root);
}

const resizeLogged = () =>
  vi.mocked(console.log).mock.calls.some((call) => call[0] === 'Zmieniam rozmiar na width: ');

describe('fitWindowToPage', () => {
  it.each([
    { name: 'a page as large as the window', page: [714, 505], window: [714, 505], factor: 1, size: null },
    { name: 'a page 10 px narrower', page: [704, 505], window: [714, 505], factor: 1, size: { width: 729, height: 495 } },
    { name: 'a page 7 px lower', page: [714, 498], window: [714, 505], factor: 1, size: { width: 719, height: 502 } },
    { name: 'a page larger both ways', page: [800, 600], window: [714, 505], factor: 1, size: null },
    {
      name: 'fractions at scale factor 1.5',
      page: [700.5, 505],
      window: [1071, 757.5],
      factor: 1.5,
      size: { width: 732.5, height: 495 },
    },
    { name: 'a page without width', page: [0, 0], window: [714, 505], factor: 1, size: null },
  ])('$name', async ({ page, window, factor, size }) => {
    pageOfSize(page[0], page[1]);
    shell.innerSize = { width: window[0], height: window[1] };
    shell.scaleFactor = factor;
    await fitWindowToPage();
    expect(vi.mocked(console.log)).toHaveBeenCalledWith('width: ', page[0]);
    expect(vi.mocked(console.log)).toHaveBeenCalledWith('height: ', page[1]);
    expect(vi.mocked(console.log)).toHaveBeenCalledWith('current_size: ', {
      width: window[0] / factor,
      height: window[1] / factor,
    });
    expect(shell.sizes).toEqual(size ? [size] : []);
    expect(resizeLogged()).toBe(size !== null);
  });

  it('does nothing without the root element', async () => {
    document.body.replaceChildren();
    await fitWindowToPage();
    expect(console.log).not.toHaveBeenCalled();
    expect(shell.sizes).toEqual([]);
  });

  it('stops quietly when a window query fails', async () => {
    pageOfSize(700, 505);
    shell.module.currentWindow.innerSize = async () => {
      throw 'no window';
    };
    await expect(fitWindowToPage()).resolves.toBeUndefined();
    expect(shell.sizes).toEqual([]);
  });
});

describe('LauncherWindow', () => {
  async function renderWindow() {
    const view = render(<LauncherWindow />);
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
    return view;
  }

  it('marks the title bar, not its buttons, as the drag region', async () => {
    await renderWindow();
    const bar = screen.getByTestId('title-bar');
    expect(bar).toHaveAttribute('data-shell-drag-region');
    const buttons = within(bar).getAllByRole('button');
    expect(buttons).toHaveLength(3);
    for (const button of buttons) {
      expect(button).not.toHaveAttribute('data-shell-drag-region');
      expect(button).toHaveTextContent(/^$/);
    }
  });

  it('minimises and closes its own window; a failing operation shows nothing', async () => {
    await renderWindow();
    fireEvent.click(screen.getByRole('button', { name: 'Minimalizuj' }));
    fireEvent.click(screen.getByRole('button', { name: 'Zamknij' }));
    await act(async () => {});
    expect(shell.windowOps).toEqual(['minimize', 'close']);

    vi.mocked(console.error).mockClear();
    shell.module.currentWindow.minimize = async () => {
      throw 'refused';
    };
    fireEvent.click(screen.getByRole('button', { name: 'Minimalizuj' }));
    await act(async () => {});
    expect(console.error).not.toHaveBeenCalled();
  });

  it('opens the settings dialog from the settings button', async () => {
    await renderWindow();
    expect(screen.queryByRole('dialog')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Ustawienia' }));
    expect(screen.getByRole('dialog', { name: 'Settings Modal' })).toBeInTheDocument();
  });

  it('links open in a new browsing context at the deployment addresses', async () => {
    await renderWindow();
    const links = screen.getAllByRole('link').map((link) => ({
      text: link.textContent,
      href: link.getAttribute('href'),
      target: link.getAttribute('target'),
      rel: link.getAttribute('rel'),
    }));
    expect(links).toEqual([
      { text: 'Wiki', href: 'https://site.example/wiki/wiki-glowna/', target: '_blank', rel: null },
      { text: 'Discord', href: 'https://site.example', target: '_blank', rel: null },
      { text: 'Forum', href: 'https://forum.example/index.php', target: '_blank', rel: null },
      {
        text: 'Polityka Prywatności',
        href: 'https://site.example/polityka-prywatnosci/',
        target: '_blank',
        rel: 'noopener noreferrer',
      },
    ]);
  });

  it('lays the frame over the page without catching the pointer', async () => {
    await renderWindow();
    const frame = screen.getByTestId('window-frame');
    expect(frame).toHaveAttribute('alt', '');
    expect(document.getElementById('main-div')!.lastElementChild).toBe(frame);
  });

  it('runs its start-up work once under strict mode, as the page mounts it', async () => {
    shell.addFile('Ultima Online - Morvane/client.exe');
    shell.addFile('app-settings.json', '{"test_server": false, "razor": true}');
    const reads = vi.spyOn(shell.module.fs, 'readTextFile');
    render(
      <StrictMode>
        <LauncherWindow />
      </StrictMode>,
    );
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
    expect(shell.callsOf('is_client_running')).toHaveLength(1);
    expect(reads).toHaveBeenCalledTimes(1);
    expect(vi.mocked(console.log).mock.calls.filter((call) => call[0] === 'current_size: ')).toHaveLength(1);
    for (const event of ['updateLauncherState', 'downloadProgress', 'download_speed', 'download_size', 'time_left'])
      expect(shell.listenerCount(event)).toBe(1);
    expect(screen.getByTestId('play-label').textContent).toBe('Graj');
  });
});
