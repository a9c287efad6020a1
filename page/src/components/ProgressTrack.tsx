// The check's or the unpacking's share done, as a bar filling the button's frame from the left.
export default function ProgressTrack({ progress }: { progress: number }) {
  return (
    <div
      data-testid="progress-track"
      className="absolute left-1/2 top-1/2 h-[55%] w-[74%] -translate-x-1/2 -translate-y-1/2 overflow-hidden bg-play_bg"
    >
      <div data-testid="progress-fill" className="h-full bg-[#3b82f6]" style={{ width: `${progress}%` }} />
    </div>
  );
}
