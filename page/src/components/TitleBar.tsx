import { useState } from 'react';
import { currentWindow, dragRegionAttribute } from '../shell';
import SettingsDialog from './SettingsDialog';

// A failed window operation changes nothing and shows nothing.
function quietly(operation: () => Promise<unknown>): void {
  try {
    operation().catch(() => {});
  } catch {
    // The shell interface is missing: nothing to do.
  }
}

const buttonClass = 'ml-2 h-[21px] w-[21px] bg-contain bg-no-repeat sm:h-[25px] sm:w-[25px]';

export default function TitleBar() {
  const [modalOpen, setModalOpen] = useState(false);
  const dragRegion = { [dragRegionAttribute]: '' };

  return (
    <div
      {...dragRegion}
      data-testid="title-bar"
      className="z-10 mr-5 flex h-[45px] flex-row items-end justify-end px-4"
    >
      <button
        type="button"
        aria-label="Ustawienia"
        className={`${buttonClass} bg-settings_icon hover:bg-settings_icon_hv`}
        onClick={() => setModalOpen(true)}
      />
      <button
        type="button"
        aria-label="Minimalizuj"
        className={`${buttonClass} bg-minimalize_icon hover:bg-minimalize_icon_hv`}
        onClick={() => quietly(currentWindow.minimize)}
      />
      <button
        type="button"
        aria-label="Zamknij"
        className={`${buttonClass} bg-close_icon hover:bg-close_icon_hv`}
        onClick={() => quietly(currentWindow.close)}
      />
      <SettingsDialog isOpen={modalOpen} setModalOpen={setModalOpen} />
    </div>
  );
}
