interface DownloadProgressPanelProps {
  downloaded: string;
  downloadSpeed: string;
  timeLeft: string;
}

const lineClass = 'mt-1 text-xs font-light text-[#BDA68C]';

// Shown while the pointer is on the play button, whose lowest pixels it covers; it lets the pointer
// through, so that there it stays on the button (else the panel would hide and show by turns).
export default function DownloadProgressPanel({ downloaded, downloadSpeed, timeLeft }: DownloadProgressPanelProps) {
  return (
    <div
      data-testid="download-progress"
      className="pointer-events-none absolute left-1/2 top-[44px] z-10 flex h-[110px] w-[200px] -translate-x-1/2 animate-fade-in flex-col items-center justify-center bg-status_frame bg-contain bg-center bg-no-repeat text-center"
    >
      <p className={`${lineClass} font-serif uppercase italic`}>Pobieranie | GRA</p>
      <p className={`${lineClass} font-sans`}>
        {downloaded} / {downloadSpeed}
      </p>
      <p className={`${lineClass} font-sans`}>Pozostały czas: {timeLeft}</p>
    </div>
  );
}
