import { useEffect, useState, type ChangeEvent } from 'react';
import Modal from 'react-modal';
import { invoke } from '../shell';
import { createGameDirIfNotExists } from '../gameFolder';
import { useOnce } from '../hooks/useOnce';
import { isSet } from '../isSet';
import {
  defaultSettings,
  parseSettings,
  settingsFile,
  writeSettings,
  type SettingsValues,
} from '../SettingsStore';
import { fs } from '../shell';

export const loadSettingsError = 'Nie udało się załadować ustawień, używanie domyślnych.';
export const changeWhileRunningMessage = 'Nie zmieniamy ustawien jak wlaczony jest client';
export const saveSettingsError = 'Błąd podczas zapisywania ustawień:';

interface SettingsDialogProps {
  isOpen: boolean;
  setModalOpen: (open: boolean) => void;
}

const buttonClass =
  'rounded-sm border border-[#BDA68C] bg-transparent px-8 py-2 uppercase text-[#BDA68C] hover:bg-[#BDA68C] hover:text-[#544232]';

export default function SettingsDialog({ isOpen, setModalOpen }: SettingsDialogProps) {
  const [values, setValues] = useState<SettingsValues>({ ...defaultSettings });
  useOnce(() => void loadSettings());

  async function loadSettings(): Promise<void> {
    try {
      const text = await fs.readTextFile(settingsFile);
      setValues({ ...defaultSettings, ...parseSettings(text) });
    } catch (error) {
      // A failure of either step ends the fallback there; the defaults stay shown.
      try {
        await createGameDirIfNotExists();
        await writeSettings(defaultSettings);
      } catch {
        return;
      }
      setValues({ ...defaultSettings });
      console.error(loadSettingsError, error);
    }
  }

  async function onSettingChange(event: ChangeEvent<HTMLInputElement>): Promise<void> {
    const { name, checked } = event.target;
    let running: unknown;
    try {
      running = await invoke('is_client_running');
    } catch {
      return;
    }
    if (running) {
      console.log(changeWhileRunningMessage);
      return;
    }
    setValues((current) => ({ ...current, [name]: checked }));
  }

  async function saveSettings(toSave: SettingsValues): Promise<void> {
    try {
      const running = await invoke('is_client_running');
      if (running) {
        setValues((current) => ({ ...current, test_server: false }));
        return;
      }
      await writeSettings({ ...defaultSettings, ...toSave });
    } catch (error) {
      console.error(saveSettingsError, error);
    }
  }

  const close = () => setModalOpen(false);

  useEffect(() => {
    // Esc closes the dialog also when the focus has left it (a click on the title bar moves it).
    if (!isOpen) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === 'Escape') setModalOpen(false);
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [isOpen, setModalOpen]);

  return (
    <Modal
      isOpen={isOpen}
      onRequestClose={close}
      contentLabel="Settings Modal"
      ariaHideApp={false}
      overlayClassName="fixed inset-0 flex items-center justify-center bg-gray-600/50"
      className="my-10 max-w-lg shadow-2xl outline-none"
    >
      <div
        data-testid="settings-panel"
        className="relative mx-auto flow-root h-[263px] w-[350px] bg-[#191b28] font-sans uppercase text-[#BDA68C]"
      >
        <div className="pointer-events-none absolute left-1/2 top-0 h-[128px] w-[219px] -translate-x-1/2 bg-settings_bg bg-no-repeat opacity-20" />
        <div className="pointer-events-none absolute inset-0 bg-settings_frame bg-contain bg-center bg-no-repeat" />
        <div className="relative">
          <h2 className="my-10 text-center text-[20px]">Ustawienia</h2>
          <div className="mx-auto flex w-fit flex-col gap-2">
            <SettingRow label="Testowy serwer:" name="test_server" checked={isSet(values.test_server)} onChange={onSettingChange} />
            <SettingRow label="Razor Enhanced:" name="razor" checked={isSet(values.razor)} onChange={onSettingChange} />
          </div>
          <div className="mt-10 flex flex-row justify-center gap-4">
            <button
              type="button"
              className={buttonClass}
              onClick={() => {
                void saveSettings(values);
                close();
              }}
            >
              Zapisz
            </button>
            <button type="button" className={buttonClass} onClick={close}>
              Anuluj
            </button>
          </div>
        </div>
      </div>
    </Modal>
  );
}

interface SettingRowProps {
  label: string;
  name: string;
  checked: boolean;
  onChange: (event: ChangeEvent<HTMLInputElement>) => void;
}

function SettingRow({ label, name, checked, onChange }: SettingRowProps) {
  return (
    <label className="flex flex-row items-center">
      <span className="w-[140px] text-left text-[14px] italic">{label}</span>
      <input type="checkbox" name={name} checked={checked} onChange={onChange} className="ml-4" />
    </label>
  );
}
