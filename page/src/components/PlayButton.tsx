import { useEffect, useRef } from 'react';
import buttonImage from '../assets/button-image_1.webp';
import ProgressTrack from './ProgressTrack';

interface PlayButtonProps {
  label: string;
  progress: number;
  clientRunning: boolean;
  onHoverChange: (hovered: boolean) => void;
  onClick: () => void;
}

// The frame image with the progress track behind it and the label over it. While a client runs
// there is no track, and the button neither grows nor reports the pointer. When it follows the
// pointer again, it starts from where the pointer is: the pointer may have left or come unreported
// meanwhile, while the window was away for the game.
export default function PlayButton({
  label,
  progress,
  clientRunning,
  onHoverChange,
  onClick,
}: PlayButtonProps) {
  const button = useRef<HTMLButtonElement>(null);
  const wasClientRunning = useRef(clientRunning);
  useEffect(() => {
    if (wasClientRunning.current && !clientRunning && button.current !== null) {
      onHoverChange(button.current.matches(':hover'));
    }
    wasClientRunning.current = clientRunning;
  }, [clientRunning, onHoverChange]);

  return (
    <button
      ref={button}
      type="button"
      data-testid="play-button"
      className={`relative mx-auto block w-[230px] ${
        clientRunning ? '' : 'transition-transform duration-500 ease-in-out hover:scale-105'
      }`}
      onMouseEnter={clientRunning ? undefined : () => onHoverChange(true)}
      onMouseLeave={clientRunning ? undefined : () => onHoverChange(false)}
      onClick={onClick}
    >
      {!clientRunning && <ProgressTrack progress={progress} />}
      <img src={buttonImage} alt="Play button" className="relative block w-full" />
      <span
        data-testid="play-label"
        className="absolute inset-x-0 bottom-0 top-[0.1rem] flex items-center justify-center font-barlow text-sm font-medium text-white"
      >
        {label}
      </span>
    </button>
  );
}
