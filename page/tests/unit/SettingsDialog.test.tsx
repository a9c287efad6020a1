import { beforeEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { useState } from 'react';
import { resetShell, type FakeShell } from './fakeShell';
import SettingsDialog from '../../src/components/SettingsDialog';
import { settingsFile } from '../../src/SettingsStore';

vi.mock('../../src/shell', async () => (await import('./fakeShell')).shellModule);

const defaultsText = '{\n  "test_server": false,\n  "razor": true\n}';

let shell: FakeShell;
let clientRunning: boolean;

// The dialog as TitleBar holds it: mounted with the page, opened and closed through the flag.
function Host() {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button onClick={() => setOpen(true)}>open settings</button>
      <SettingsDialog isOpen={open} setModalOpen={setOpen} />
    </>
  );
}

async function mountDialog() {
  const view = render(<Host />);
  // loadSettings has finished once the fake file system has answered.
  await act(async () => {
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
  return view;
}

function openDialog() {
  fireEvent.click(screen.getByText('open settings'));
}

const testServerBox = () => screen.getByRole('checkbox', { name: 'Testowy serwer:' });
const razorBox = () => screen.getByRole('checkbox', { name: 'Razor Enhanced:' });

beforeEach(() => {
  shell = resetShell();
  clientRunning = false;
  shell.commands.is_client_running = () => clientRunning;
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'log').mockImplementation(() => {});
});

describe('loadSettings', () => {
  it('on the first start writes the four-line defaults and creates the game folder', async () => {
    await mountDialog();
    expect(shell.files.get(settingsFile)).toBe(defaultsText);
    expect(shell.folders.has('Ultima Online - Morvane')).toBe(true);
    expect(console.error).toHaveBeenCalledWith(
      'Nie udało się załadować ustawień, używanie domyślnych.',
      expect.anything(),
    );
    openDialog();
    expect(testServerBox()).not.toBeChecked();
    expect(razorBox()).toBeChecked();
  });

  it.each([
    { name: 'an empty file', file: '' },
    { name: 'text that is not JSON', file: 'razor=false' },
  ])('rewrites $name with the defaults', async ({ file }) => {
    shell.addFile(settingsFile, file);
    await mountDialog();
    expect(shell.files.get(settingsFile)).toBe(defaultsText);
    expect(console.error).toHaveBeenCalledWith(
      'Nie udało się załadować ustawień, używanie domyślnych.',
      expect.anything(),
    );
  });

  it('keeps the defaults and stops quietly when the fallback cannot write', async () => {
    shell.failWrites = true;
    await mountDialog();
    expect(console.error).not.toHaveBeenCalled();
    openDialog();
    expect(razorBox()).toBeChecked();
  });

  it('shows the saved values', async () => {
    shell.addFile(settingsFile, '{"test_server": true, "razor": false}');
    await mountDialog();
    openDialog();
    expect(testServerBox()).toBeChecked();
    expect(razorBox()).not.toBeChecked();
    expect(shell.files.get(settingsFile)).toBe('{"test_server": true, "razor": false}');
  });
});

describe('saving', () => {
  it('writes an extra member back after the two keys', async () => {
    shell.addFile(settingsFile, '{"volume": 7, "razor": true, "test_server": false}');
    await mountDialog();
    openDialog();
    expect(screen.queryByText(/volume/i)).toBeNull();
    fireEvent.click(testServerBox());
    await waitFor(() => expect(testServerBox()).toBeChecked());
    fireEvent.click(screen.getByText('Zapisz'));
    await waitFor(() =>
      expect(shell.files.get(settingsFile)).toBe('{\n  "test_server": true,\n  "razor": true,\n  "volume": 7\n}'),
    );
  });

  it('adds razor to a file that holds only test_server', async () => {
    shell.addFile(settingsFile, '{"test_server": true}');
    await mountDialog();
    openDialog();
    expect(razorBox()).toBeChecked();
    fireEvent.click(screen.getByText('Zapisz'));
    await waitFor(() => expect(shell.files.get(settingsFile)).toBe('{\n  "test_server": true,\n  "razor": true\n}'));
  });

  it('closes at once on "Zapisz", without waiting for the save', async () => {
    await mountDialog();
    let answer: (running: boolean) => void = () => {};
    shell.commands.is_client_running = () => new Promise((resolve) => (answer = resolve));
    openDialog();
    fireEvent.click(screen.getByText('Zapisz'));
    expect(screen.queryByRole('dialog')).toBeNull();
    await act(async () => answer(false));
  });

  it('refuses changes and saves while a client runs', async () => {
    shell.addFile(settingsFile, '{"test_server": true, "razor": true}');
    await mountDialog();
    clientRunning = true;
    openDialog();
    fireEvent.click(razorBox());
    await waitFor(() => expect(console.log).toHaveBeenCalledWith('Nie zmieniamy ustawien jak wlaczony jest client'));
    expect(razorBox()).toBeChecked();

    fireEvent.click(screen.getByText('Zapisz'));
    await waitFor(() => expect(shell.callsOf('is_client_running')).toHaveLength(2));
    openDialog();
    await waitFor(() => expect(testServerBox()).not.toBeChecked());
    expect(shell.files.get(settingsFile)).toBe('{"test_server": true, "razor": true}');
  });

  it('ticks a box only after the native answer, and drops the change when the call fails', async () => {
    await mountDialog();
    let answer: (running: boolean) => void = () => {};
    shell.commands.is_client_running = () => new Promise((resolve) => (answer = resolve));
    openDialog();
    fireEvent.click(testServerBox());
    expect(testServerBox()).not.toBeChecked();
    await act(async () => answer(false));
    expect(testServerBox()).toBeChecked();

    shell.commands.is_client_running = () => {
      throw 'tasklist failed';
    };
    fireEvent.click(testServerBox());
    await act(async () => {});
    expect(testServerBox()).toBeChecked();
    expect(console.log).not.toHaveBeenCalled();
  });

  it('reports a failed write and changes nothing else', async () => {
    await mountDialog();
    vi.mocked(console.error).mockClear();
    shell.failWrites = true;
    openDialog();
    fireEvent.click(screen.getByText('Zapisz'));
    await waitFor(() =>
      expect(console.error).toHaveBeenCalledWith('Błąd podczas zapisywania ustawień:', expect.anything()),
    );
    expect(shell.files.get(settingsFile)).toBe(defaultsText);
  });
});

describe('closing', () => {
  it.each([
    { name: '"Anuluj"', close: () => fireEvent.click(screen.getByText('Anuluj')) },
    { name: 'the Esc key', close: () => fireEvent.keyDown(screen.getByRole('dialog'), { key: 'Escape', keyCode: 27 }) },
    { name: 'the Esc key with the focus outside the dialog', close: () => fireEvent.keyDown(document.body, { key: 'Escape' }) },
    {
      name: 'a click on the overlay',
      close: () => {
        const overlay = document.querySelector('.ReactModal__Overlay')!;
        fireEvent.mouseDown(overlay);
        fireEvent.click(overlay);
      },
    },
  ])('$name closes without writing and keeps the unsaved edits', async ({ close }) => {
    await mountDialog();
    openDialog();
    fireEvent.click(testServerBox());
    await waitFor(() => expect(testServerBox()).toBeChecked());
    close();
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(shell.files.get(settingsFile)).toBe(defaultsText);

    openDialog();
    expect(testServerBox()).toBeChecked();
    fireEvent.click(screen.getByText('Zapisz'));
    await waitFor(() => expect(shell.files.get(settingsFile)).toBe('{\n  "test_server": true,\n  "razor": true\n}'));
  });

  it('has the accessible label "Settings Modal" and leaves the page visible to assistive technology', async () => {
    const { container } = await mountDialog();
    openDialog();
    expect(screen.getByRole('dialog', { name: 'Settings Modal' })).toBeInTheDocument();
    expect(container).not.toHaveAttribute('aria-hidden');
    expect(screen.getByText('Ustawienia')).toBeInTheDocument();
  });
});
