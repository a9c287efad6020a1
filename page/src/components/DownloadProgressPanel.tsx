interface DownloadProgressPanelProps {
  downloaded: string;
  downloadSpeed: string;
  timeLeft: string;
}

const lineClass = 'mt-1 text-xs font-light text-[#BDA68C]';

export default function DownloadProgressPanel({ downloaded, downloadSpeed, timeLeft }: DownloadProgressPanelProps) {
  return (
    <div
      data-testid="download-progress"
      className="absolute left-1/2 top-[44px] z-10 flex h-[110px] w-[200px] -translate-x-1/2 animate-fade-in flex-col items-center justify-center bg-status_frame bg-contain bg-center bg-no-repeat text-center"
    >
      <p className={`${lineClass} font-serif uppercase italic`}>Pobieranie | GRA</p>
      <p className={`${lineClass} font-sans`}>
        {downloaded} / {downloadSpeed}
      </p>
      <p className={`${lineClass} font-sans`}>Pozostały czas: {timeLeft}</p>
    </div>
  );
}
